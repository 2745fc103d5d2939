#include "midi/AlsaAnnounceWatcher.h"

#if JUCE_LINUX && JUCE_ALSA

#include <alsa/asoundlib.h>

#include <optional>
#include <poll.h>

namespace
{
std::optional<AlsaAnnounceWatcher::PortEvent::Kind> kindOf(snd_seq_event_type_t type)
{
    using Kind = AlsaAnnounceWatcher::PortEvent::Kind;
    switch (type)
    {
        case SND_SEQ_EVENT_PORT_START:
            return Kind::started;
        case SND_SEQ_EVENT_PORT_EXIT:
            return Kind::exited;
        case SND_SEQ_EVENT_PORT_CHANGE:
            return Kind::changed;
        default:
            return std::nullopt;
    }
}
} // namespace

std::unique_ptr<AlsaAnnounceWatcher> AlsaAnnounceWatcher::open(const juce::String& clientName,
                                                               Callback callback, int& openError)
{
    snd_seq_t* seq = nullptr;
    openError = juce::jmin(0, snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK));
    if (openError < 0)
        return nullptr;

    snd_seq_set_client_name(seq, clientName.toRawUTF8());
    // Writable by this client only: other programs neither list it nor connect to it.
    const auto port = snd_seq_create_simple_port(
        seq, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
        SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0 ||
        snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
    {
        snd_seq_close(seq);
        return nullptr;
    }
    return std::unique_ptr<AlsaAnnounceWatcher>(new AlsaAnnounceWatcher(seq, std::move(callback)));
}

AlsaAnnounceWatcher::AlsaAnnounceWatcher(snd_seq_t* handle, Callback onPortEvents)
    : seq(handle)
    , callback(std::move(onPortEvents))
{
    std::vector<pollfd> polls((size_t) juce::jmax(0, snd_seq_poll_descriptors_count(seq, POLLIN)));
    const auto filled =
        snd_seq_poll_descriptors(seq, polls.data(), (unsigned int) polls.size(), POLLIN);
    for (int i = 0; i < filled; ++i)
    {
        descriptors.push_back(polls[(size_t) i].fd);
        juce::LinuxEventLoop::registerFdCallback(polls[(size_t) i].fd,
                                                 [this](int) { readAnnouncements(); });
    }
}

AlsaAnnounceWatcher::~AlsaAnnounceWatcher()
{
    for (const auto descriptor : descriptors)
        juce::LinuxEventLoop::unregisterFdCallback(descriptor);
    snd_seq_close(seq);
}

// Message thread: the descriptor is readable.
void AlsaAnnounceWatcher::readAnnouncements()
{
    // Everything announced so far: alsa-lib reads ahead into a buffer of its own, and what
    // is left there would not make the descriptor readable again.
    std::vector<PortEvent> events;
    for (;;)
    {
        snd_seq_event_t* event = nullptr;
        const auto result = snd_seq_event_input(seq, &event);
        if (result == -ENOSPC)
            continue; // the sequencer dropped announcements; later ones still come
        if (result < 0 || event == nullptr)
            break; // -EAGAIN: nothing more
        if (const auto kind = kindOf(event->type))
            events.push_back({ *kind, event->data.addr.client, event->data.addr.port });
    }
    if (!events.empty())
        callback(events);
}

#endif
