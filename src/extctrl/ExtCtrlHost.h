#pragma once

#include "engine/LedColour.h"

class MidiDevices;

namespace juce
{
class Component;
}

/** What the external controller and each of its slots need from the component that holds
    them: the MIDI devices the slots open, the matrix they announce and show, and the
    place of the window. A slot hands its pad messages to the controller through a callback of its
   own, so neither reaches the other's class. */
class ExtCtrlHost
{
public:
    /** Where the slots open their ports. Message thread. */
    virtual MidiDevices& getMidiDevices() = 0;

    /** Makes the matrix send its layout information to the sequencer; nothing while there is
        no matrix. Message thread. */
    virtual void sendLayoutInfo() = 0;

    /** The colour the matrix shows at cell (x, y) now: x 0-17, y 0-16, as
        MatrixEngine::getLed. Message thread. */
    virtual LedColour getMatrixLed(int x, int y) = 0;

    /** Gives the window, just put on the desktop at its final size, its place on the screen at
        the zoom in force, with its title bar on the screen. Message thread. */
    virtual void placeNewWindow(juce::Component& window) = 0;

protected:
    ~ExtCtrlHost() = default;
};
