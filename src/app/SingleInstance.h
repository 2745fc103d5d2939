#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** One running program per user and X display.

    The first start binds a Unix socket in the abstract namespace whose name is keyed to the
    user id, HOME and the display; a later start with the same three connects to it instead,
    which asks the first to raise its window, and waits for the answer. The name goes away with
    the process that holds it, so a crash leaves no stale lock behind; a start with another
    HOME or on another display is independent. (JUCE's own single-instance lock is one per
    application name for the whole machine.) */
class SingleInstance
{
public:
    enum class Role
    {
        first,      ///< this process holds the name (or none can be made): it runs the program
        handedOver, ///< another process holds it and has raised its window
        unanswered  ///< another process holds it but did not answer in time
    };

    /** Claims the name for the display, or hands over to the process that holds it (waiting at
        most answerTimeoutMs for its answer). Where the system gives no such socket at all, this
        process counts as the first. Runs before JUCE starts. */
    explicit SingleInstance(const juce::String& displayName);

    /** Gives the name up: a later start becomes the first. */
    ~SingleInstance();

    Role getRole() const noexcept { return role; }

    /** In the first process, once the message loop runs: from now on each later start calls
        onRaise on the message thread and is answered when it returns. */
    void listen(std::function<void()> onRaise);

    /** The socket's name, without the leading zero byte of the abstract namespace: the user
        id, a hash of HOME and the display with its screen number dropped (":0.0" is ":0"). */
    static juce::String nameFor(int userId, const juce::String& home,
                                const juce::String& displayName);

    static constexpr int answerTimeoutMs = 5000;

private:
    bool bindName();
    bool askHolderToRaise();
    void answer();

    juce::String name;
    Role role = Role::unanswered;
    int listener = -1;
    std::function<void()> onRaise;

    JUCE_DECLARE_NON_COPYABLE(SingleInstance)
};
