#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/** The socket of the OSC link: one non-blocking IPv4 UDP socket bound to a local port, and
    the remote host and port that it sends to and accepts datagrams from.

    Threads: open, close and receive run on one thread (the message thread). send may run on
    any thread, also while that thread receives; but send must never overlap open or close,
    and the caller excludes that (OscLink swaps the link out under its lock, then closes it).
    lookUpIpv4 touches no link and may run on any thread.

    On Linux the caller registers the socket with juce::LinuxEventLoop::registerFdCallback; it
    must unregister it before it calls close or open again. So nothing here closes the socket
    behind the caller's back, except the destructor. */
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

    using Ipv4Address = std::array<std::uint8_t, 4>; // network byte order

    struct ReceiveResult
    {
        ReceiveStatus status;
        /** The datagram's length for `datagram` and `dropped` (where the system tells it;
            otherwise 0), else 0. */
        std::size_t size;
        /** For `dropped`: the remote host's datagram was longer than the buffer; false for
            one from another host (whatever its length). */
        bool tooLong = false;
        /** For `datagram` and `dropped`: the sender's IPv4 address and port. */
        Ipv4Address source{};
        int sourcePort = 0;
    };

    enum class OpenStatus
    {
        opened,
        localPortOutOfRange,  // not 1-65535
        remotePortOutOfRange, // not 1-65535
        socketFailed,         // the socket could not be made or set up (error tells why)
        localPortInUse,       // another socket holds the local port
        bindFailed            // the local port cannot be bound for another reason (error)
    };

    struct OpenResult
    {
        OpenStatus status;
        int error; // the system's error number for socketFailed and bindFailed, otherwise 0
    };

    UdpLink() = default;
    ~UdpLink();

    UdpLink(const UdpLink&) = delete;
    UdpLink& operator=(const UdpLink&) = delete;

    static bool isValidPort(int port) noexcept
    {
        return port >= 1 && port <= 65535;
    }

    /** The first IPv4 address that hostName (a host name or a dotted IPv4 address) resolves
        to; nothing for an empty or unknown name. Waits for the system's resolver, which may
        take seconds: never call it on the message thread. Any thread. */
    static std::optional<Ipv4Address> lookUpIpv4(const std::string& hostName);

    /** Closes any socket this link holds, then opens a new one that sends to remoteHost and
        remotePort: binds localPort on all local addresses and makes the socket non-blocking
        and close-on-exec. On failure no socket is open and the result says why. A receive
        buffer of 4 MiB is asked for so that bursts are not dropped; the system may grant less
        (Linux caps it at net.core.rmem_max), which is no failure. */
    OpenResult open(const Ipv4Address& remoteHost, int localPort, int remotePort);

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
        remote host gives `datagram` with size 0. */
    ReceiveResult receive(std::uint8_t* buffer, std::size_t capacity);

    /** Sends data as one datagram to the remote host and port. Never blocks: when the socket's
        buffer is full the datagram is lost. Errors are ignored; does nothing when closed. */
    void send(const std::uint8_t* data, std::size_t size);

private:
    SocketHandle socketHandle = invalidSocket;
    Ipv4Address remoteAddress{};
    int remotePort = 0;
#ifdef _WIN32
    bool winsockStarted = false;
#endif
};
