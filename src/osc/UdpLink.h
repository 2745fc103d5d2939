#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

/** The socket of the OSC link: one non-blocking IPv4 UDP socket bound to a local port, and
    the remote host and port that it sends to and accepts datagrams from.

    Threads: open, close and receive run on the message thread. send may run on any thread,
    also while the message thread receives; but send must never overlap open or close, and the
    caller excludes that (the main component holds one lock around close and around sends).

    On Linux the message thread registers the socket with
    juce::LinuxEventLoop::registerFdCallback; the caller must unregister it before it calls
    close or open again. So nothing here closes the socket behind the caller's back, except the
    destructor. */
class UdpLink
{
public:
#ifdef _WIN32
    using SocketHandle = std::uintptr_t; // Winsock's SOCKET
    static constexpr SocketHandle invalidSocket = ~SocketHandle(0);
#else
    using SocketHandle = int;
    static constexpr SocketHandle invalidSocket = -1;
#endif

    enum class ReceiveStatus
    {
        datagram,       // one whole datagram from the remote host; size 0 for an empty one
        nothingWaiting, // no datagram waiting
        dropped,        // a datagram was taken and discarded: too long, or from another host
        failed          // the link is closed or the socket reported an error
    };

    struct ReceiveResult
    {
        ReceiveStatus status;
        std::size_t size; // the datagram's length for `datagram`, otherwise 0
    };

    UdpLink() = default;
    ~UdpLink();

    UdpLink(const UdpLink&) = delete;
    UdpLink& operator=(const UdpLink&) = delete;

    /** Closes any socket this link holds, then opens a new one: resolves hostName (a host
        name or a dotted IPv4 address; the first IPv4 address found is the remote host), binds
        localPort on all local addresses and makes the socket non-blocking and close-on-exec.
        Returns false, with no socket open, when either port lies outside 1-65535, the host is
        empty or cannot be resolved, or a socket call fails (typically: the local port is
        taken). A receive buffer of 4 MiB is asked for so that bursts are not dropped; the
        system may grant less (Linux caps it at net.core.rmem_max), which is no failure. */
    bool open(const std::string& hostName, int localPort, int remotePort);

    /** Closes the socket, if one is open. Safe to call any number of times. */
    void close();

    bool isOpen() const noexcept
    {
        return socketHandle != invalidSocket;
    }

    /** The open socket, for registering it with the event loop; invalidSocket when closed. */
    SocketHandle getSocketHandle() const noexcept
    {
        return socketHandle;
    }

    /** Takes one datagram without waiting. A datagram longer than capacity is discarded whole
        (`dropped`), never handed on cut. Datagrams from any address but the remote host's are
        discarded too (`dropped`); any source port is accepted. An empty datagram from the
        remote host gives `datagram` with size 0: the polling loop ends on it as on
        `nothingWaiting`. */
    ReceiveResult receive(std::uint8_t* buffer, std::size_t capacity);

    /** Sends data as one datagram to the remote host and port. Never blocks: when the socket's
        buffer is full the datagram is lost. Errors are ignored; does nothing when closed. */
    void send(const std::uint8_t* data, std::size_t size);

private:
    SocketHandle socketHandle = invalidSocket;
    std::array<std::uint8_t, 4> remoteAddress{}; // IPv4, network byte order
    int remotePort = 0;
#ifdef _WIN32
    bool winsockStarted = false;
#endif
};
