/*
 * Passes callback registration on to the devices and, as the matrix's LED mirror, stores the time
 * of each update of the probe cell.
 */
#include "ProbeTimingHost.h"

ProbeTimingHost::ProbeTimingHost(MidiDevices& midiDevices, int x, int y)
    : devices(midiDevices)
    , probeX(x)
    , probeY(y)
{
}

void ProbeTimingHost::startRecording(int capacity)
{
    times.assign((size_t) capacity, {});
    recorded = 0;
}

void ProbeTimingHost::addMidiInputCallback(juce::MidiInputCallback* callback)
{
    devices.addMidiInputCallback(callback);
}

void ProbeTimingHost::removeMidiInputCallback(juce::MidiInputCallback* callback)
{
    devices.removeMidiInputCallback(callback);
}

void ProbeTimingHost::sendGridLed(int x, int y, LedColour)
{
    if (x != probeX || y != probeY)
        return;
    const auto now = Clock::now();
    // Until startRecording is called times is empty, so earlier updates of the probe cell leave no
    // trace.
    if (recorded < (int) times.size())
        times[(size_t) recorded++] = now;
}
