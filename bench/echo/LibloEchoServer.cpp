// The floor for the OSC benchmarks (bench/osc_bench.py): a liblo UDP server on the given port
// that answers every message with the same message, sent back to where it came from. It asks
// for the same 4 MiB receive buffer as the program's link socket. Runs until killed.

#include <lo/lo.h>

#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>

namespace
{
int echo(const char* path, const char*, lo_arg**, int, lo_message message, void* server)
{
    lo_send_message_from(lo_message_get_source(message), static_cast<lo_server>(server), path,
                         message);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <udp port>\n", argv[0]);
        return 2;
    }

    lo_server server = lo_server_new_with_proto(argv[1], LO_UDP, nullptr);
    if (server == nullptr)
        return 1;

    const int receiveBufferBytes = 4 * 1024 * 1024;
    setsockopt(lo_server_get_socket_fd(server), SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes,
               sizeof receiveBufferBytes);
    lo_server_add_method(server, nullptr, nullptr, echo, server);

    for (;;)
        lo_server_recv(server);
}
