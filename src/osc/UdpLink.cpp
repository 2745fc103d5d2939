/*
 * Opens, reads, writes and closes a single UDP socket on top of either Winsock or POSIX calls. The
 * helpers in the unnamed namespace give both systems the same names, so open, close and send need
 * few platform branches, while receive has a separate read for each system and then one shared
 * source check. open stores the remote endpoint that receive later filters by and send addresses,
 * so both do nothing useful until it has succeeded. Every failure after the port checks in open
 * ends with no socket held.
 */
#include "osc/UdpLink.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#else
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#include <cstring>

namespace
{
// Room for a burst of several hundred small datagrams that arrive while the message thread is
// busy elsewhere.
constexpr int receiveBufferBytes = 4 * 1024 * 1024;

// The address bytes are already in network order and are copied as they stand; only the port is
// swapped by htons. The port must be within 0-65535, or the cast would wrap it: 65537 would become
// 1. open checks both ports before any call gets here.
sockaddr_in ipv4Endpoint(const std::array<std::uint8_t, 4>& address, int port)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(static_cast<std::uint16_t>(port));
    std::memcpy(&endpoint.sin_addr, address.data(), address.size());
    return endpoint;
}

#ifdef _WIN32
using NativeSocket = SOCKET;
using DataLength = int;

// The no-inherit flag keeps child processes from holding a copy of the socket, which would keep
// the local port taken after close.
NativeSocket createSocket()
{
    return WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

bool makeNonBlocking(NativeSocket s)
{
    u_long nonBlocking = 1;
    return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

void closeSocket(NativeSocket s)
{
    closesocket(s);
}

int lastError()
{
    return WSAGetLastError();
}

constexpr int addressInUse = WSAEADDRINUSE;
#else
using NativeSocket = int;
using DataLength = std::size_t;

NativeSocket createSocket()
{
#ifdef SOCK_CLOEXEC
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
#else
    // Without SOCK_CLOEXEC the flag needs a second call. If that call fails the socket is given
    // up, so that no socket lacking the flag is ever returned.
    const int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s >= 0 && fcntl(s, F_SETFD, FD_CLOEXEC) != 0)
    {
        ::close(s);
        return -1;
    }
    return s;
#endif
}

bool makeNonBlocking(NativeSocket s)
{
    // The present flags are read first because F_SETFL replaces the whole set.
    const int flags = fcntl(s, F_GETFL);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

void closeSocket(NativeSocket s)
{
    ::close(s);
}

int lastError()
{
    return errno;
}

// Lets open tell a taken port from other bind errors by one comparison on both systems.
constexpr int addressInUse = EADDRINUSE;
#endif
} // namespace

UdpLink::~UdpLink()
{
    close();
}

std::optional<UdpLink::Ipv4Address> UdpLink::lookUpIpv4(const std::string& hostName)
{
    if (hostName.empty())
        return std::nullopt;

#ifdef _WIN32
    // getaddrinfo needs Winsock started; the count is per call, so this pair is balanced.
    WSADATA winsockData;
    if (WSAStartup(MAKEWORD(2, 2), &winsockData) != 0)
        return std::nullopt;
#endif

    // Asking for AF_INET alone is what makes the cast to sockaddr_in below valid, and naming one
    // socket type keeps an address from being listed once per type.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    std::optional<Ipv4Address> address;
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &found) == 0)
    {
        // On success the list holds at least one entry, so found needs no null check. The bytes
        // are copied out before the list is freed.
        const auto* first = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        address.emplace();
        std::memcpy(address->data(), &first->sin_addr, address->size());
        freeaddrinfo(found);
    }

#ifdef _WIN32
    WSACleanup();
#endif
    return address;
}

UdpLink::OpenResult UdpLink::open(const Ipv4Address& remoteHost, int localPort, int newRemotePort)
{
    // Closing comes before the port checks, so even a call with a bad port ends the old link.
    close();

    if (!isValidPort(localPort))
        return { OpenStatus::localPortOutOfRange, 0 };
    if (!isValidPort(newRemotePort))
        return { OpenStatus::remotePortOutOfRange, 0 };

    remoteAddress = remoteHost;
    remotePort = newRemotePort;

#ifdef _WIN32
    WSADATA winsockData;
    if (WSAStartup(MAKEWORD(2, 2), &winsockData) != 0)
        return { OpenStatus::socketFailed, lastError() };
    // Recorded at once, so that close also balances WSAStartup when no socket could be made.
    winsockStarted = true;
#endif

    const auto s = createSocket();
    socketHandle = static_cast<SocketHandle>(s);
    if (!isOpen())
    {
        // The error is read before close, whose own system calls could overwrite it.
        const OpenResult failed{ OpenStatus::socketFailed, lastError() };
        close();
        return failed;
    }

    // A smaller buffer than asked for only makes bursts more likely to be lost.
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBufferBytes),
               sizeof receiveBufferBytes);

    OpenResult result{ OpenStatus::opened, 0 };
    // The local port is bound on every interface; the sender is checked per datagram in receive
    // instead.
    const auto local = ipv4Endpoint({ 0, 0, 0, 0 }, localPort); // INADDR_ANY
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    {
        const auto error = lastError();
        result = { error == addressInUse ? OpenStatus::localPortInUse : OpenStatus::bindFailed,
                   error };
    }
    else if (!makeNonBlocking(s))
    {
        // A socket left blocking would stall the receiving thread as soon as no datagram waits, so
        // this failure ends the open as a failed bind does.
        result = { OpenStatus::socketFailed, lastError() };
    }

    if (result.status != OpenStatus::opened)
        close();
    return result;
}

void UdpLink::close()
{
    // The socket goes before WSACleanup, since Winsock must still be running to close it.
    // Resetting the handle makes a second call harmless; on POSIX, closing the same number twice
    // could hit a descriptor opened in between.
    if (isOpen())
        closeSocket(static_cast<NativeSocket>(socketHandle));
    socketHandle = invalidSocket;

#ifdef _WIN32
    if (winsockStarted)
        WSACleanup();
    winsockStarted = false;
#endif
}

UdpLink::ReceiveResult UdpLink::receive(std::uint8_t* buffer, std::size_t capacity)
{
    if (!isOpen())
        return { ReceiveStatus::failed, 0 };

    const auto s = static_cast<NativeSocket>(socketHandle);
    sockaddr_in source{};
    bool truncated = false;

#ifdef _WIN32
    int sourceLength = sizeof source;
    // recvfrom takes an int length, so a larger capacity is capped at INT_MAX rather than wrapped
    // to a negative number.
    const int length = recvfrom(s, reinterpret_cast<char*>(buffer),
                                static_cast<int>(std::min<std::size_t>(capacity, INT_MAX)), 0,
                                reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (length == SOCKET_ERROR)
    {
        switch (WSAGetLastError())
        {
            case WSAEWOULDBLOCK:
                return { ReceiveStatus::nothingWaiting, 0 };
            case WSAEMSGSIZE: // the datagram was longer than capacity and is gone
                return { ReceiveStatus::dropped, 0, true };
            default:
                return { ReceiveStatus::failed, 0 };
        }
    }
#else
    // recvmsg reports a datagram that did not fit in msg_flags, and it is then gone whole.
    iovec data{ buffer, capacity };
    msghdr header{};
    header.msg_name = &source;
    header.msg_namelen = sizeof source;
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    // MSG_TRUNC: the length returned is the datagram's own, also when it did not fit.
    const auto length = recvmsg(s, &header, MSG_TRUNC);
    if (length < 0)
    {
        const bool wouldBlock = errno == EAGAIN || errno == EWOULDBLOCK;
        return { wouldBlock ? ReceiveStatus::nothingWaiting : ReceiveStatus::failed, 0 };
    }
    // With a capacity of 1024 and a datagram of 1500 bytes, length is 1500 on Linux and this flag
    // is set, so the result below becomes dropped with size 1500.
    truncated = (header.msg_flags & MSG_TRUNC) != 0;
#endif

    ReceiveResult result{ ReceiveStatus::datagram, static_cast<std::size_t>(length) };
    if (source.sin_family == AF_INET)
    {
        std::memcpy(result.source.data(), &source.sin_addr, result.source.size());
        result.sourcePort = ntohs(source.sin_port);
    }
    // Only the address is compared, so the remote host may send from another port than the one
    // send uses.
    const bool fromRemoteHost = source.sin_family == AF_INET && result.source == remoteAddress;
    if (truncated || !fromRemoteHost)
    {
        result.status = ReceiveStatus::dropped;
        result.tooLong = truncated && fromRemoteHost;
    }
    return result;
}

void UdpLink::send(const std::uint8_t* data, std::size_t size)
{
    if (!isOpen())
        return;

    // Reads the remote endpoint without a lock, which is why send must not overlap open.
    const auto remote = ipv4Endpoint(remoteAddress, remotePort);
    sendto(static_cast<NativeSocket>(socketHandle), reinterpret_cast<const char*>(data),
           static_cast<DataLength>(size), 0, reinterpret_cast<const sockaddr*>(&remote),
           sizeof remote);
}
