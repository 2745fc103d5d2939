/*
 * Runs the link over real loopback sockets, so the kernel's own port, queue and error rules take
 * part. A Peer plays the remote host: it sends to the link's local port or waits for what the link
 * sends. Most receives by the link go through nextResult, which waits for a limited time, or
 * nextDatagram on top of it. Tests of failing and closing also look at the process's descriptors,
 * because the link's own answers cannot show a leaked socket.
 */
#include "osc/UdpLink.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;
using Status = UdpLink::ReceiveStatus;

constexpr int waitMs = 2000;

// The address must be dotted decimal, since inet_pton looks up no names. Port and address are
// stored in network byte order.
sockaddr_in endpoint(const char* address, int port)
{
    sockaddr_in e{};
    e.sin_family = AF_INET;
    e.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &e.sin_addr);
    return e;
}

/** A plain UDP socket on an ephemeral port of address: the link's remote host. */
class Peer
{
public:
    // Port 0 lets the kernel choose a free port, and getsockname then reads which one it was. A
    // failure throws, so no test goes on with a port that is not held.
    explicit Peer(const char* address = "127.0.0.1", int port = 0)
        : fd(socket(AF_INET, SOCK_DGRAM, 0))
    {
        auto local = endpoint(address, port);
        socklen_t length = sizeof local;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), length) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            throw std::runtime_error("cannot bind a peer socket to " + std::string(address));
        boundPort = ntohs(local.sin_port);
    }

    ~Peer() { ::close(fd); }

    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port() const { return boundPort; }

    void sendTo(int port, const Bytes& bytes) const
    {
        const auto to = endpoint("127.0.0.1", port);
        ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }

    /** The next datagram, or nothing when none arrives within waitMs. */
    std::optional<Bytes> receive() const
    {
        pollfd waiting{ fd, POLLIN, 0 };
        if (poll(&waiting, 1, waitMs) != 1)
            return std::nullopt;
        Bytes bytes(65536);
        const auto length = recv(fd, bytes.data(), bytes.size(), 0);
        if (length < 0)
            return std::nullopt;
        // An empty datagram gives an empty vector, which differs from nothing received.
        bytes.resize(static_cast<std::size_t>(length));
        return bytes;
    }

private:
    int fd;
    int boundPort = 0;
};

/** A local port that nothing holds right now. */
int freePort()
{
    // The temporary peer is destroyed after its port is read, so the port is free again when the
    // caller gets it.
    return Peer("0.0.0.0").port();
}

/** The link's first receive result other than nothingWaiting, or nothingWaiting when waitMs
    passes without one. */
UdpLink::ReceiveResult nextResult(UdpLink& link, Bytes& buffer, std::size_t capacity)
{
    // Fixed once, so that wakeups without a result cannot extend the total wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;)
    {
        // Receiving comes before waiting, so a datagram already queued is returned at once, and
        // there is one more try after the time runs out. A failed or dropped result ends the loop
        // as well.
        const auto result = link.receive(buffer.data(), capacity);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (result.status != Status::nothingWaiting || left.count() <= 0)
            return result;
        pollfd waiting{ link.getSocketHandle(), POLLIN, 0 };
        poll(&waiting, 1, static_cast<int>(left.count()));
    }
}

/** The next datagram the link accepts, or nothing. */
std::optional<Bytes> nextDatagram(UdpLink& link)
{
    Bytes buffer(2000);
    const auto result = nextResult(link, buffer, buffer.size());
    if (result.status != Status::datagram)
        return std::nullopt;
    buffer.resize(result.size);
    return buffer;
}

/** The process's open sockets: a link that failed or closed must not leave one behind. */
int openSockets()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        // An entry that is gone by now gives an empty path and is not counted.
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored).string().rfind("socket:", 0) == 0)
            ++count;
    }
    return count;
}

bool isClosedDescriptor(int fd)
{
    // Holds only until the number is given out again, so ask before anything else opens a
    // descriptor.
    return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

const UdpLink::Ipv4Address loopback{ 127, 0, 0, 1 };

bool opens(UdpLink& link, int localPort, int remotePort)
{
    return link.open(loopback, localPort, remotePort).status == UdpLink::OpenStatus::opened;
}

TEST(UdpLink, LooksUpNamesAndDottedAddressesOfIpv4Only)
{
    EXPECT_EQ(UdpLink::lookUpIpv4("localhost"), loopback);
    EXPECT_EQ(UdpLink::lookUpIpv4("127.0.0.2"), UdpLink::Ipv4Address({ 127, 0, 0, 2 }));
    // A name with an empty label fails without a query to a name server.
    for (const auto* unknown : { "", "no-such-host..invalid", "::1" })
        EXPECT_EQ(UdpLink::lookUpIpv4(unknown), std::nullopt) << "'" << unknown << "'";
}

TEST(UdpLink, ExchangesDatagramsBothWays)
{
    Peer peer;
    UdpLink link;
    const int localPort = freePort();
    ASSERT_TRUE(opens(link, localPort, peer.port()));

    const auto fd = link.getSocketHandle();
    // Checked with ASSERT because the receive on the empty socket below would otherwise hang the
    // test.
    ASSERT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "a receive would block";
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    Bytes buffer(16);
    EXPECT_EQ(link.receive(buffer.data(), buffer.size()).status, Status::nothingWaiting);

    peer.sendTo(localPort, { 0x2F, 0x6D, 0x00, 0x7F });
    EXPECT_EQ(nextDatagram(link), Bytes({ 0x2F, 0x6D, 0x00, 0x7F }));

    const Bytes reply{ 0x90, 0x3C, 0x7F, 0x00, 0x01 };
    // send takes no destination: the host and port given to open are used, here the peer's.
    link.send(reply.data(), reply.size());
    EXPECT_EQ(peer.receive(), reply);
}

// The ends of the port range open: 65535 as the local port, 1 as the remote port, and (where
// the process may bind privileged ports) 1 as the local port.
TEST(UdpLink, PortsOneAnd65535Open)
{
    UdpLink link;
    ASSERT_TRUE(opens(link, 65535, 1));
    Peer peer;
    ASSERT_TRUE(opens(link, freePort(), 65535));

    const auto result = link.open(loopback, 1, peer.port());
    // Only a refusal for lack of rights skips the test; any other failure is reported by the
    // ASSERT below.
    if (result.status == UdpLink::OpenStatus::bindFailed && result.error == EACCES)
        GTEST_SKIP() << "binding port 1 needs privileges";
    ASSERT_EQ(result.status, UdpLink::OpenStatus::opened);
    Peer("127.0.0.1").sendTo(1, { 0x01 }); // from another port of the remote host
    EXPECT_EQ(nextDatagram(link), Bytes({ 0x01 }));
}

TEST(UdpLink, FailedOpenSaysWhyClosesTheOldSocketAndLeavesNoneOpen)
{
    Peer holder("0.0.0.0");
    // A port that can be bound, so that only the remote port can be at fault in the cases using
    // it.
    const int spare = freePort();
    const int socketsBefore = openSockets();

    using S = UdpLink::OpenStatus;
    const struct
    {
        const char* what;
        int localPort, remotePort;
        S status;
    } cases[] = {
        { "local port taken", holder.port(), 10001, S::localPortInUse },
        { "local port 0", 0, 10001, S::localPortOutOfRange },
        { "local port 65536", 65536, 10001, S::localPortOutOfRange },
        { "local port -1", -1, 10001, S::localPortOutOfRange },
        { "remote port 0", spare, 0, S::remotePortOutOfRange },
        { "remote port 65536", spare, 65536, S::remotePortOutOfRange },
        { "remote port -1", spare, -1, S::remotePortOutOfRange },
    };

    UdpLink link;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts with an open link, which shows that a failing open also gives up the
        // socket before it.
        ASSERT_TRUE(opens(link, freePort(), 10001));
        const auto oldFd = link.getSocketHandle();

        const auto result = link.open(loopback, c.localPort, c.remotePort);
        EXPECT_EQ(result.status, c.status);
        // Ports out of range are turned down without a system error, so only the taken port has an
        // errno.
        EXPECT_EQ(result.error, c.status == S::localPortInUse ? EADDRINUSE : 0);
        EXPECT_FALSE(link.isOpen());
        EXPECT_EQ(link.getSocketHandle(), UdpLink::invalidSocket);
        EXPECT_TRUE(isClosedDescriptor(oldFd));
        EXPECT_EQ(openSockets(), socketsBefore);
    }
}

TEST(UdpLink, ReceiveHandsOnOnlyWholeDatagrams)
{
    Peer peer;
    UdpLink link;
    const int localPort = freePort();
    ASSERT_TRUE(opens(link, localPort, peer.port()));

    constexpr std::size_t capacity = 64;
    const Bytes tooLong(capacity + 1, 0xAA);
    Bytes fits(capacity);
    // Counting values 0 to 63 show a shifted or swapped byte, which a constant fill would hide.
    for (std::size_t i = 0; i < fits.size(); ++i)
        fits[i] = static_cast<std::uint8_t>(i);
    // All three wait in the queue before the first receive, so each drop or read must take exactly
    // one datagram.
    peer.sendTo(localPort, tooLong);
    peer.sendTo(localPort, fits);
    peer.sendTo(localPort, {});

    // Bytes past capacity are a guard that receive must never write.
    Bytes buffer(capacity + 16, 0x55);
    const auto first = nextResult(link, buffer, capacity);
    EXPECT_EQ(first.status, Status::dropped) << "a datagram one byte too long";
    EXPECT_EQ(first.size, capacity + 1) << "its own length, for the Monitor";
    EXPECT_TRUE(first.tooLong);
    EXPECT_EQ(first.sourcePort, peer.port());

    const auto second = nextResult(link, buffer, capacity);
    ASSERT_EQ(second.status, Status::datagram) << "a datagram that just fits";
    ASSERT_EQ(second.size, capacity);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + capacity), fits);
    EXPECT_EQ(Bytes(buffer.begin() + capacity, buffer.end()), Bytes(16, 0x55));

    // Size 0 comes with status datagram: an empty datagram is something received, not the absence
    // of it.
    const auto empty = nextResult(link, buffer, capacity);
    EXPECT_EQ(empty.status, Status::datagram) << "an empty datagram";
    EXPECT_EQ(empty.size, 0u);

    EXPECT_EQ(link.receive(buffer.data(), capacity).status, Status::nothingWaiting);
}

TEST(UdpLink, AcceptsDatagramsOnlyFromTheRemoteHostButFromAnyPort)
{
    Peer otherHost("127.0.0.2");
    Peer remoteHost("127.0.0.1");
    UdpLink link;
    const int localPort = freePort();
    // The remote port is neither peer's: the source port does not matter.
    ASSERT_TRUE(opens(link, localPort, freePort()));

    // The unwanted datagram goes first, so the accepted one also shows that a drop does not hold
    // up the queue.
    otherHost.sendTo(localPort, { 0x01 });
    remoteHost.sendTo(localPort, { 0x02 });

    Bytes buffer(16);
    const auto dropped = nextResult(link, buffer, buffer.size());
    EXPECT_EQ(dropped.status, Status::dropped);
    EXPECT_FALSE(dropped.tooLong);
    EXPECT_EQ(dropped.source, (UdpLink::Ipv4Address{ 127, 0, 0, 2 }))
        << "the sender, for the Monitor";
    EXPECT_EQ(dropped.sourcePort, otherHost.port());
    EXPECT_EQ(dropped.size, 1u);
    const auto accepted = nextResult(link, buffer, buffer.size());
    ASSERT_EQ(accepted.status, Status::datagram);
    ASSERT_EQ(accepted.size, 1u);
    EXPECT_EQ(buffer[0], 0x02);
}

TEST(UdpLink, ReceiveBufferHoldsABurstOf300Datagrams)
{
    Peer peer;
    UdpLink link;
    const int localPort = freePort();
    ASSERT_TRUE(opens(link, localPort, peer.port()));

    const int plain = socket(AF_INET, SOCK_DGRAM, 0);
    int plainSize = 0, linkSize = 0;
    socklen_t length = sizeof plainSize;
    getsockopt(plain, SOL_SOCKET, SO_RCVBUF, &plainSize, &length);
    ::close(plain);
    length = sizeof linkSize;
    getsockopt(link.getSocketHandle(), SOL_SOCKET, SO_RCVBUF, &linkSize, &length);
    EXPECT_GT(linkSize, plainSize);

    // The size of a one-note OSC message; nothing is received until all are sent.
    constexpr int burst = 300;
    // The fill byte wraps at 256, so datagram 299 carries 43. Neighbours still differ, so a lost
    // or reordered datagram shows up as a wrong value.
    for (int i = 0; i < burst; ++i)
        peer.sendTo(localPort, Bytes(16, static_cast<std::uint8_t>(i)));

    for (int i = 0; i < burst; ++i)
    {
        const auto datagram = nextDatagram(link);
        // ASSERT stops at the first loss; otherwise every missing datagram could cost another full
        // wait.
        ASSERT_TRUE(datagram.has_value()) << "datagram " << i << " lost";
        ASSERT_EQ(*datagram, Bytes(16, static_cast<std::uint8_t>(i))) << "datagram " << i;
    }
}

TEST(UdpLink, CloseReleasesTheSocketAndReopenWorks)
{
    Peer peer;
    UdpLink link;
    const int localPort = freePort();
    ASSERT_TRUE(opens(link, localPort, peer.port()));

    const auto fd = link.getSocketHandle();
    link.close();
    EXPECT_TRUE(isClosedDescriptor(fd));
    EXPECT_FALSE(link.isOpen());
    link.close();

    Bytes buffer(16);
    // The status is failed and not nothingWaiting, so a caller that waits for data does not go on
    // waiting for a closed link.
    EXPECT_EQ(link.receive(buffer.data(), buffer.size()).status, Status::failed);

    // A socket that now takes the old descriptor number must not carry the link's sends.
    Peer reuser;
    const Bytes lost{ 0x01 };
    link.send(lost.data(), lost.size());

    // Opening again while open closes the old socket first, so the same port binds again.
    ASSERT_TRUE(opens(link, localPort, peer.port()));
    ASSERT_TRUE(opens(link, localPort, peer.port()));
    const Bytes after{ 0x02 };
    link.send(after.data(), after.size());
    // The peer's queue keeps its order, so had the byte 01 gone out while the link was closed, it
    // would come first here and differ from 02.
    EXPECT_EQ(peer.receive(), after);

    peer.sendTo(localPort, { 0x03 });
    EXPECT_EQ(nextDatagram(link), Bytes({ 0x03 }));
}
} // namespace
