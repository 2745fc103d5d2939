/*
 * Holds a name per user, home directory and display by binding a Unix socket to it, so that a
 * later start finds the name taken and asks the holder to raise its window instead. The
 * constructor settles which role this process has. The holder answers only after listen has been
 * given a callback; connections made before that wait in the socket's queue, while the asking side
 * gives up at its deadline.
 */
#include "app/SingleInstance.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
/** The address of an abstract-namespace socket called name, and its length. */
socklen_t addressOf(const juce::String& name, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    const auto utf8 = name.toRawUTF8();
    const auto length = std::min(std::strlen(utf8), sizeof(address.sun_path) - 1);
    // sun_path[0] stays zero, which puts the name in the abstract namespace: no file appears on
    // disk, and the name is freed when the socket closes. The returned length counts that zero
    // byte but no terminator, as every counted byte is part of the name.
    std::memcpy(address.sun_path + 1, utf8, length);
    return (socklen_t) (offsetof(sockaddr_un, sun_path) + 1 + length);
}

constexpr char answerText[] = "raised\n";
constexpr int claimAttempts = 3;
} // namespace

juce::String SingleInstance::nameFor(int userId, const juce::String& home,
                                     const juce::String& displayName)
{
    auto display = displayName;
    const auto colon = display.lastIndexOfChar(':');
    // Drops the screen number, so ":0.1" and ":0" give the same name. A dot before the colon
    // belongs to the host and is kept, as in "host.lan:0".
    if (const auto dot = display.lastIndexOfChar('.'); colon >= 0 && dot > colon)
        display = display.substring(0, dot);
    return "KOV." + juce::String(userId) + "." +
           juce::String::toHexString((juce::int64) home.hashCode64()) + "." + display;
}

SingleInstance::SingleInstance(const juce::String& displayName)
    : name(nameFor((int) ::getuid(), juce::String::fromUTF8(std::getenv("HOME")), displayName))
{
    // The holder may be going away just as this start asks it: then the name is free again.
    for (int attempt = 0; attempt < claimAttempts; ++attempt)
    {
        // Where no such socket can be made at all, the program runs without the guarantee.
        if (bindName() || errno != EADDRINUSE)
        {
            role = Role::first;
            return;
        }
        if (askHolderToRaise())
        {
            role = Role::handedOver;
            return;
        }
        // Gives a departing holder time to release the name before the next attempt.
        juce::Thread::sleep(100);
    }
}

SingleInstance::~SingleInstance()
{
    if (listener < 0)
        return;
    if (onRaise)
        juce::LinuxEventLoop::unregisterFdCallback(listener);
    ::close(listener);
}

bool SingleInstance::bindName()
{
    const auto fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    const auto length = addressOf(name, address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 8) != 0)
    {
        // The constructor tells a taken name from other failures by errno, which close could
        // overwrite.
        const auto failure = errno;
        ::close(fd);
        errno = failure;
        return false;
    }
    listener = fd;
    return true;
}

bool SingleInstance::askHolderToRaise()
{
    const auto fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    const auto length = addressOf(name, address);
    auto answered = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
    {
        // The connection is the request; the holder answers once its window is raised.
        juce::String received;
        // One deadline covers the whole answer, so a reply arriving in pieces does not extend the
        // wait.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) answerTimeoutMs;
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            pollfd reply{ fd, POLLIN, 0 };
            if (now >= deadline || ::poll(&reply, 1, (int) (deadline - now)) <= 0)
                break;
            char bytes[16];
            const auto count = ::read(fd, bytes, sizeof(bytes));
            if (count <= 0)
                break;
            // A stream may split the text, so the pieces are joined until they equal it.
            received += juce::String::fromUTF8(bytes, (int) count);
            if (received == answerText)
            {
                answered = true;
                break;
            }
        }
    }
    ::close(fd);
    return answered;
}

void SingleInstance::listen(std::function<void()> callback)
{
    jassert(role == Role::first && !onRaise);
    // The role is also first when no socket could be made; then there is nothing to watch.
    if (listener < 0)
        return;
    onRaise = std::move(callback);
    juce::LinuxEventLoop::registerFdCallback(listener, [this](int) { answer(); });
}

void SingleInstance::answer()
{
    // One wake-up may stand for several connections. The listener is non-blocking, so accept4
    // fails when none is left and ends the loop.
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
            // Runs before the reply, so the asking process hears back only after the callback has
            // returned. MSG_NOSIGNAL keeps an asker that has already hung up from raising SIGPIPE
            // here.
            onRaise();
            [[maybe_unused]] const auto written =
                ::send(fd, answerText, std::strlen(answerText), MSG_NOSIGNAL);
        }
        ::close(fd);
    }
}
