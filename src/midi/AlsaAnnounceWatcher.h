#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#if JUCE_LINUX && JUCE_ALSA

#include <functional>
#include <memory>
#include <vector>

typedef struct _snd_seq snd_seq_t;

/** Tells when ports of the ALSA sequencer start, exit or change, without polling: a sequencer
    client of its own, subscribed to the system announce port (client 0, port 1), whose poll
    descriptor is registered with the message loop, so an announcement wakes the program.
    Created, used and destroyed on the message thread. */
class AlsaAnnounceWatcher
{
public:
    struct PortEvent
    {
        enum class Kind
        {
            started,
            exited,
            changed
        };
        Kind kind;
        int client, port;
    };

    /** Called on the message thread once per wake-up in which ports started, exited or changed,
        with those events in the order announced. Subscriptions and clients without ports are
        not reported. */
    using Callback = std::function<void(const std::vector<PortEvent>& events)>;

    /** Opens a client named clientName and starts watching; null when the sequencer cannot be
        opened or its announce port not subscribed. openError is set to snd_seq_open's result:
        negative (an alsa-lib error code) when there is no sequencer to use, else 0. */
    static std::unique_ptr<AlsaAnnounceWatcher> open(const juce::String& clientName,
                                                     Callback callback, int& openError);

    /** Unregisters the descriptors from the message loop, then closes the client. */
    ~AlsaAnnounceWatcher();

private:
    AlsaAnnounceWatcher(snd_seq_t* handle, Callback callback);

    // Message thread: the descriptor is readable.
    void readAnnouncements();

    snd_seq_t* const seq;
    const Callback callback;
    std::vector<int> descriptors;

    JUCE_DECLARE_NON_COPYABLE(AlsaAnnounceWatcher)
};

#endif
