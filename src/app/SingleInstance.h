#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>

/** One running program per user and X display, and one without a window (kov --headless) per
    user.

    The first start binds a Unix socket in the abstract namespace whose name is keyed to the
    user id, HOME and the display; a later start with the same three connects to it instead,
    which asks the first to raise its window, and waits for the answer. The name goes away with
    the process that holds it, so a crash leaves no stale lock behind; a start with another
    HOME or on another display is independent. The program without a window takes the name of
    the display headlessKey. (JUCE's own single-instance lock is one per application name for the
    whole machine.)

    The name can be guessed, so a holder is believed only once the kernel vouches that it runs
    as this user (SO_PEERCRED): another user's process that takes the name first cannot keep
    the program from starting. */
class SingleInstance
{
public:
    enum class Role
    {
        first,      ///< this process holds the name (or none can be made): it runs the program
        unguarded,  ///< a process that is not this user's holds it, or one that takes no
                    ///< connection: this process runs the program without holding the name
        handedOver, ///< a process of this user holds it and has raised its window
        unanswered  ///< a process of this user holds it but did not answer in time
    };

    /** What takes the place of the display in the name of the program without a window; no X
        display is named so. */
    static inline const juce::String headlessKey{ "headless" };

    /** Claims the name for the display, or hands over to the process that holds it. All of it,
        the answer included, takes at most answerTimeoutMs. Where the system gives no such
        socket at all, this process counts as the first. Runs before JUCE starts. */
    explicit SingleInstance(const juce::String& displayName);

    /** Whether a process of this user holds the name for the display and answers (which raises
        its window, where it has one), within answerTimeoutMs; nothing is claimed. Runs before
        JUCE starts. */
    static bool isHeldByThisUser(const juce::String& displayName);

    /** Gives the name up: a later start becomes the first. */
    ~SingleInstance();

    Role getRole() const noexcept { return role; }

    /** For unguarded: the line that says why this process runs without holding the name: the
        user id of the process that holds it, or that it took no connection (so that its user
        could not be told). */
    juce::String unguardedLine() const;

    /** In the first process, once the message loop runs: from now on each later start calls
        onRaise on the message thread and is answered when it returns. */
    void listen(std::function<void()> onRaise);

    /** The socket's name, without the leading zero byte of the abstract namespace: the user
        id, a hash of HOME and the display with its screen number dropped (":0.0" is ":0"). */
    static juce::String nameFor(int userId, const juce::String& home,
                                const juce::String& displayName);
    /** The name for the display of this process's user and HOME. */
    static juce::String ownNameFor(const juce::String& displayName);

    static constexpr int answerTimeoutMs = 5000;
    static constexpr int retryDelayMs = 100;

private:
    enum class Reply
    {
        raised,     ///< the holder, this user's, raised its window
        stranger,   ///< the holder is another user's process
        silent,     ///< the holder, this user's, gave no answer (or another) before the deadline
        gone,       ///< the holder, this user's, closed the connection without an answer
        unreachable ///< no connection could be made (nobody listens, or the queue is full)
    };

    using Clock = std::chrono::steady_clock;

    bool bindName();
    /** Connects to the holder of socketName and waits for its answer until deadline; for a
        stranger, holder is its user id. */
    static Reply askHolderToRaise(const juce::String& socketName, Clock::time_point deadline,
                                  int& holder);
    void answer();

    juce::String name;
    Role role = Role::unanswered;
    int holderUserId = -1;
    int listener = -1;
    std::function<void()> onRaise;

    JUCE_DECLARE_NON_COPYABLE(SingleInstance)
};
