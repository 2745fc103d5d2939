/*
 * Gives a test one end of a UDP conversation on the same machine. The constructor binds the
 * socket, and every receiving method goes through tryReceive(), which returns at once, so the two
 * that wait can keep the message loop running in between.
 */
#pragma once

#include "support/MessagePump.h"
#include "support/OscBytes.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

/** A UDP socket on the loopback, non-blocking. */
class UdpPeer
{
public:
    explicit UdpPeer(const char* address = "127.0.0.1", int port = 0)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t) port);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        bound = ::bind(fd, (sockaddr*) &a, sizeof(a)) == 0;
        /* With port 0 the system picks a free port, so the number actually bound is read back
           here. */
        socklen_t length = sizeof(a);
        ::getsockname(fd, (sockaddr*) &a, &length);
        localPort = ntohs(a.sin_port);
    }
    ~UdpPeer() { ::close(fd); }

    void sendTo(int port, const OscBytes::Bytes& datagram) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t) port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, datagram.data(), datagram.size(), 0, (sockaddr*) &a, sizeof(a));
    }

    std::optional<OscBytes::Bytes> tryReceive() const
    {
        OscBytes::Bytes buffer(4096);
        const auto n = ::recv(fd, buffer.data(), buffer.size(), 0);
        /* Nothing waiting gives -1 and so no value, while an empty datagram gives 0 and comes back
           as an empty buffer. */
        if (n < 0)
            return std::nullopt;
        buffer.resize((size_t) n);
        return buffer;
    }

    /** Every datagram that arrives while the message loop runs for the given time. */
    std::vector<OscBytes::Bytes> receiveFor(int milliseconds) const
    {
        std::vector<OscBytes::Bytes> all;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        /* The body runs before the time is checked, so even 0 ms pumps once and collects what has
           arrived. */
        do
        {
            pumpFor(5);
            while (auto datagram = tryReceive())
                all.push_back(*datagram);
        } while (juce::Time::getMillisecondCounter() < end);
        return all;
    }

    /** The next datagram, running the message loop while waiting; nothing after 2 s. */
    std::optional<OscBytes::Bytes> receiveNext() const
    {
        std::optional<OscBytes::Bytes> datagram;
        /* The condition stores what it receives, so after a timeout datagram is still empty and
           the result of pumpUntil is not needed. */
        pumpUntil([&] { return (datagram = tryReceive()).has_value(); });
        return datagram;
    }

    int fd = -1;
    int localPort = 0;
    bool bound = false;
};

/** A local UDP port that nothing holds right now. */
inline int freePort()
{
    /* The temporary socket closes on return, which frees the port for the caller but does not
       reserve it. */
    return UdpPeer().localPort;
}
