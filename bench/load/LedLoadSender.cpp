// The background load of the LED benchmarks (bench/led_latency.py, bench/osc_bench.py): OSC
// Note Ons, built by liblo, sent to a UDP port on the loopback address at a steady rate, each
// changing another grid LED: every cell but (0, 0), which the pixel probe watches, green, then
// red, yellow and off. A Python sender cannot keep 100 000 a second on the two cores that it
// shares with the program and the X server; this one sends what is due in one sendmmsg call
// every 200 microseconds (or every message's interval, when that is longer).
//
// Every line read on standard input is answered on standard output with how many messages
// have been sent so far and the CLOCK_MONOTONIC time in seconds, so that the caller can tell
// the rate reached over any stretch. When standard input ends it answers once more, with the
// total, and ends.
//
// Usage: kov_led_load <udp port> <messages per second>

#include <lo/lo.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{
using Datagram = std::vector<uint8_t>;

Datagram noteOn(int channel, int key, int velocity)
{
    uint8_t word[4] = { (uint8_t) (0x90 | channel), (uint8_t) key, (uint8_t) velocity, 0 };
    lo_message message = lo_message_new();
    lo_message_add_midi(message, word);
    size_t size = 0;
    auto* data = static_cast<uint8_t*>(lo_message_serialise(message, "/midi1", nullptr, &size));
    Datagram datagram(data, data + size);
    free(data);
    lo_message_free(message);
    return datagram;
}

std::vector<Datagram> loadMessages()
{
    std::vector<Datagram> messages;
    for (const int velocity : { 1, 64, 127, 0 })
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (x != 0 || y != 0)
                    messages.push_back(noteOn(y, x, velocity));
    return messages;
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

/** Answers each line waiting on standard input; once it has ended, answers one last time
    (with the total) and returns false. */
bool answerQueries(long long sent)
{
    char buffer[256];
    const ssize_t size = read(STDIN_FILENO, buffer, sizeof buffer);
    const auto lines = size > 0 ? std::count(buffer, buffer + size, '\n') : 1;
    for (long i = 0; i < lines; ++i)
        std::printf("%lld %.6f\n", sent, now());
    std::fflush(stdout);
    return size > 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::atof(argv[2]) <= 0)
    {
        std::fprintf(stderr, "usage: %s <udp port> <messages per second>\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const double rate = std::atof(argv[2]);
    const double tick = std::max(1.0 / rate, 200e-6);

    const auto messages = loadMessages();
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons((uint16_t) port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    constexpr size_t batch = 256;
    std::vector<mmsghdr> headers(batch);
    std::vector<iovec> parts(batch);

    const double start = now();
    double next = start;
    long long sent = 0;
    pollfd input{ STDIN_FILENO, POLLIN, 0 };
    for (;;)
    {
        const double wait = std::max(0.0, next - now());
        const timespec timeout{ (time_t) wait, (long) ((wait - (double) (time_t) wait) * 1e9) };
        if (ppoll(&input, 1, &timeout, nullptr) > 0 && !answerQueries(sent))
            break;

        const long long due = (long long) ((now() - start) * rate) + 1;
        while (sent < due)
        {
            const auto count = (size_t) std::min<long long>((long long) batch, due - sent);
            for (size_t i = 0; i < count; ++i)
            {
                auto& message = messages[(size_t) (sent + (long long) i) % messages.size()];
                parts[i] = { const_cast<uint8_t*>(message.data()), message.size() };
                headers[i].msg_hdr = {};
                headers[i].msg_hdr.msg_name = &target;
                headers[i].msg_hdr.msg_namelen = sizeof target;
                headers[i].msg_hdr.msg_iov = &parts[i];
                headers[i].msg_hdr.msg_iovlen = 1;
            }
            const int done = sendmmsg(sock, headers.data(), (unsigned) count, 0);
            if (done > 0)
                sent += done;
            else if (errno != ECONNREFUSED && errno != EINTR)
            {
                std::perror("sendmmsg");
                return 1;
            }
        }
        next = std::max(next + tick, now() - tick);
    }
    close(sock);
    return 0;
}
