/*
 * Claims a per-user, per-display name by binding an abstract Unix socket, or asks the process that
 * already holds it to raise its window. The constructor alternates between binding and asking
 * until one of them settles the role or the deadline passes. A holder then has to call listen(),
 * after which answer() serves each later start from the message loop. Both ends check the other's
 * user id, and the exchange is one connection followed by one fixed text.
 */
#include "app/SingleInstance.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace
{
/** The address of an abstract-namespace socket called name, and its length. */
socklen_t addressOf(const juce::String& name, sockaddr_un& address)
{
    // Zeroing leaves sun_path[0] at 0, the byte that marks an abstract name; the text is copied in
    // behind it.
    address = {};
    address.sun_family = AF_UNIX;
    const auto utf8 = name.toRawUTF8();
    const auto length = std::min(std::strlen(utf8), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, utf8, length);
    // The length must be exact, because further zero bytes would count as part of an abstract
    // name.
    return (socklen_t) (offsetof(sockaddr_un, sun_path) + 1 + length);
}

constexpr char answerText[] = "raised\n";
} // namespace

juce::String SingleInstance::nameFor(int userId, const juce::String& home,
                                     const juce::String& displayName)
{
    auto display = displayName;
    const auto colon = display.lastIndexOfChar(':');
    // Only a dot after the last colon starts a screen number: "host.example:0.1" becomes
    // "host.example:0", while "host.example:0" and a name without a colon stay whole.
    if (const auto dot = display.lastIndexOfChar('.'); colon >= 0 && dot > colon)
        display = display.substring(0, dot);
    return "KOV." + juce::String(userId) + "." +
           juce::String::toHexString((juce::int64) home.hashCode64()) + "." + display;
}

juce::String SingleInstance::ownNameFor(const juce::String& displayName)
{
    return nameFor((int) ::getuid(), juce::String::fromUTF8(std::getenv("HOME")), displayName);
}

bool SingleInstance::isHeldByThisUser(const juce::String& displayName)
{
    int holder = -1;
    // Asks once without retrying, so a holder that cannot be reached at that moment counts as not
    // held.
    return askHolderToRaise(ownNameFor(displayName),
                            Clock::now() + std::chrono::milliseconds(answerTimeoutMs),
                            holder) == Reply::raised;
}

SingleInstance::SingleInstance(const juce::String& displayName)
    : name(ownNameFor(displayName))
{
    // One deadline covers all attempts, so retries do not add up to a longer wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(answerTimeoutMs);
    auto metOwnHolder = false;
    for (;;)
    {
        // Where no such socket can be made at all, the program runs without the guarantee.
        if (bindName() || errno != EADDRINUSE)
        {
            // After a failure other than a taken name, listener stays -1 and listen() later does
            // nothing.
            role = Role::first;
            return;
        }
        switch (askHolderToRaise(name, deadline, holderUserId))
        {
            case Reply::raised:
                role = Role::handedOver;
                return;
            case Reply::stranger:
                role = Role::unguarded;
                return;
            case Reply::silent:
                role = Role::unanswered;
                return;
            case Reply::gone:
                // The holder may be going away just as this start asks it: then the name is
                // free again.
                metOwnHolder = true;
                break;
            case Reply::unreachable:
                // A holder between its bind and its listen, or one whose queue is full.
                break;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
        {
            // A holder that never took a connection could not show whose it is.
            role = metOwnHolder ? Role::unanswered : Role::unguarded;
            return;
        }
        // The pause is cut to the time left: with 40 ms to go it sleeps 40 ms, not retryDelayMs.
        std::this_thread::sleep_for(
            std::min<Clock::duration>(left, std::chrono::milliseconds(retryDelayMs)));
    }
}

SingleInstance::~SingleInstance()
{
    if (listener < 0)
        return;
    // onRaise is set only when listen() registered the descriptor; the event loop has to let go of
    // it before it is closed.
    if (onRaise)
        juce::LinuxEventLoop::unregisterFdCallback(listener);
    ::close(listener);
}

bool SingleInstance::bindName()
{
    // Non-blocking lets the accept loop in answer() end once no connection is waiting.
    // Close-on-exec keeps a launched program from inheriting the socket and holding the name after
    // this process ends.
    const auto fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    const auto length = addressOf(name, address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 8) != 0)
    {
        // close() may overwrite errno, which the constructor reads to tell a taken name from other
        // failures.
        const auto failure = errno;
        ::close(fd);
        errno = failure;
        return false;
    }
    listener = fd;
    return true;
}

SingleInstance::Reply SingleInstance::askHolderToRaise(const juce::String& socketName,
                                                       Clock::time_point deadline, int& holder)
{
    // Non-blocking: a connect to a holder whose queue is full would wait for as long as it likes.
    const auto fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Reply::unreachable;
    const auto finish = [fd](Reply reply)
    {
        ::close(fd);
        return reply;
    };
    sockaddr_un address;
    const auto length = addressOf(socketName, address);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return finish(Reply::unreachable);

    // Nothing the holder says counts before the kernel has told whose process it is.
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof(peer))
        return finish(Reply::unreachable);
    if (peer.uid != ::getuid())
    {
        holder = (int) peer.uid;
        return finish(Reply::stranger);
    }

    // The connection is the request; the holder answers once its window is raised.
    std::string received;
    for (;;)
    {
        // Rounded up, so a remainder of 0.4 ms still polls for 1 ms instead of counting as
        // expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return finish(Reply::silent);
        pollfd reply{ fd, POLLIN, 0 };
        const auto ready = ::poll(&reply, 1, (int) left.count());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return finish(Reply::silent);
        char bytes[16];
        const auto count = ::read(fd, bytes, sizeof(bytes));
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A count of 0 means that the holder closed the connection; the constructor then tries to
        // bind again.
        if (count <= 0)
            return finish(Reply::gone);
        // A stream may deliver the answer in pieces, such as "rai" and then "sed\n", so they are
        // collected until the text is complete.
        received.append(bytes, (size_t) count);
        if (received == answerText)
            return finish(Reply::raised);
        // Anything that is not a beginning of the expected text ends the wait at once.
        if (std::string_view(answerText).substr(0, received.size()) != received)
            return finish(Reply::silent);
    }
}

juce::String SingleInstance::unguardedLine() const
{
    // holderUserId is set only when the kernel reported another user; -1 selects the second
    // wording.
    const auto holder = holderUserId >= 0
                            ? "another user (uid " + juce::String(holderUserId) + ") holds"
                            : juce::String("a process that takes no connection holds");
    return "KOV: " + holder + " this display's single-instance name; running as the first instance";
}

void SingleInstance::listen(std::function<void()> callback)
{
    jassert((role == Role::first || role == Role::unguarded) && !onRaise);
    // An unguarded process has no socket to watch.
    if (listener < 0)
        return;
    onRaise = std::move(callback);
    juce::LinuxEventLoop::registerFdCallback(listener, [this](int) { answer(); });
}

void SingleInstance::answer()
{
    // Takes every waiting connection, since several starts may have queued up before this call.
    for (;;)
    {
        const auto fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Only a start by the same user may raise the window.
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid())
        {
            // Runs before the answer is sent, so a start that reads the text knows the callback
            // has returned.
            onRaise();
            // The start may have given up and closed its end; MSG_NOSIGNAL turns the SIGPIPE that
            // would follow into an ignored error.
            [[maybe_unused]] const auto written =
                ::send(fd, answerText, std::strlen(answerText), MSG_NOSIGNAL);
        }
        ::close(fd);
    }
}
