// Datagram to pixel, measured from outside the program (bench/led_latency.py runs it): sends
// one OSC Note On at a time, built by liblo, to a UDP port on the loopback address, and reads
// one pixel of an X window back with XGetImage in a tight loop until it shows the colour that
// the Note On asks for. Prints the time from each send to the first read that shows it, in
// microseconds, one line each ("timeout" when it did not show within 2 s).
//
// Usage: kov_pixel_probe <window id> <x> <y> <udp port> <channel> <key> <changes> <max gap ms>
//
// The colours cycle green, red, yellow, off (the LED tiles' fills); the next Note On follows
// a random pause of up to <max gap ms> after the pixel showed, so the sends fall at every
// phase of the display's refresh.

#include "support/WindowPixel.h"

#include <X11/Xlib.h>
#include <lo/lo.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

struct Change
{
    int velocity;
    uint32_t rgb;
};

// Velocities in the middle of each colour's range, and the colour's fill on the screen.
const Change cycle[] = { { 1, 0x1efd00 }, { 64, 0xf8201b }, { 127, 0xfaff0d }, { 0, 0x424242 } };

std::vector<uint8_t> noteOn(int channel, int key, int velocity)
{
    uint8_t word[4] = { (uint8_t) (0x90 | channel), (uint8_t) key, (uint8_t) velocity, 0 };
    lo_message message = lo_message_new();
    lo_message_add_midi(message, word);
    size_t size = 0;
    auto* data = static_cast<uint8_t*>(lo_message_serialise(message, "/midi1", nullptr, &size));
    std::vector<uint8_t> datagram(data, data + size);
    free(data);
    lo_message_free(message);
    return datagram;
}

int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 9)
    {
        std::fprintf(stderr,
                     "usage: %s <window id> <x> <y> <udp port> <channel> <key> <changes> "
                     "<max gap ms>\n",
                     argv[0]);
        return 2;
    }
    const auto window = (Window) std::strtoul(argv[1], nullptr, 0);
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), port = std::atoi(argv[4]);
    const int channel = std::atoi(argv[5]), key = std::atoi(argv[6]);
    const int changes = std::atoi(argv[7]), maxGapMs = std::atoi(argv[8]);

    XSetErrorHandler(ignoreXError);
    if (!readWindowPixel(window, x, y))
    {
        std::fprintf(stderr, "cannot read the window's pixels\n");
        return 1;
    }

    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons((uint16_t) port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    std::mt19937 random(2024);
    std::uniform_int_distribution<int> gapMicroseconds(0, maxGapMs * 1000);

    for (int i = 0; i < changes; ++i)
    {
        const auto& change = cycle[i % 4];
        const auto datagram = noteOn(channel, key, change.velocity);
        std::this_thread::sleep_for(std::chrono::microseconds(gapMicroseconds(random)));

        const auto start = Clock::now();
        sendto(sock, datagram.data(), datagram.size(), 0, (const sockaddr*) &target, sizeof target);
        bool shown = false;
        auto now = start;
        while (now - start < std::chrono::seconds(2))
        {
            shown = readWindowPixel(window, x, y) == change.rgb;
            now = Clock::now();
            if (shown)
                break;
        }
        if (shown)
            std::printf("%lld\n", (long long) std::chrono::duration_cast<std::chrono::microseconds>(
                                      now - start)
                                      .count());
        else
            std::printf("timeout\n");
        std::fflush(stdout);
    }

    close(sock);
    return 0;
}
