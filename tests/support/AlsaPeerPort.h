#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#if JUCE_LINUX && JUCE_ALSA

#include <alsa/asoundlib.h>

/** A MIDI port of a sequencer client of its own, as another program or a device has one, for
    the tests that need a real ALSA sequencer: readable and writable by subscription, so it is
    listed both as an input and as an output. */
class AlsaPeerPort
{
public:
    /** Opens the client and creates the port; isOpen() tells whether both worked. */
    explicit AlsaPeerPort(const char* name)
    {
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
            return;
        client = snd_seq_client_id(seq);
        port = snd_seq_create_simple_port(seq, name,
                                          SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                              SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                          SND_SEQ_PORT_TYPE_MIDI_GENERIC |
                                              SND_SEQ_PORT_TYPE_APPLICATION);
    }

    ~AlsaPeerPort()
    {
        if (seq != nullptr)
            snd_seq_close(seq);
    }

    bool isOpen() const { return port >= 0; }

    /** As JUCE names the port. */
    juce::String getIdentifier() const { return juce::String(client) + "-" + juce::String(port); }

    void rename(const char* name)
    {
        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca(&info);
        snd_seq_get_port_info(seq, port, info);
        snd_seq_port_info_set_name(info, name);
        snd_seq_set_port_info(seq, port, info);
    }

    /** The port goes away, as a device unplugged. */
    void remove() { snd_seq_delete_simple_port(seq, port); }

    snd_seq_t* seq = nullptr;
    int client = -1, port = -1;

    JUCE_DECLARE_NON_COPYABLE(AlsaPeerPort)
};

#endif
