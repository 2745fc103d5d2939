#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** What the OSC link needs from the component that holds it: where received MIDI goes and
    who hears how a connection attempt ended. Every call comes on the message thread, never
    from inside a call into the link. */
class OscLinkListener
{
public:
    /** A MIDI message received over OSC, already checked (see MidiWire). */
    virtual void oscMidiReceived(const juce::MidiMessage& message) = 0;

    /** The datagrams of one wake-up of the socket have all been handled. */
    virtual void oscDatagramsReceived() = 0;

    /** The attempt begun by OscLink::connect has opened the link. */
    virtual void oscLinkConnected() = 0;

    /** The attempt failed and left no socket open. cause says why in a few words, for
        people, e.g. "cannot listen on local port 10000: it is in use"; the link has printed
        it to standard output already, as "[OSC] " and the cause. */
    virtual void oscLinkFailed(const juce::String& cause) = 0;

protected:
    ~OscLinkListener() = default;
};
