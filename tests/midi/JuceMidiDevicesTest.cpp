#include "midi/JuceMidiDevices.h"

#include <gtest/gtest.h>

namespace
{
class NullCallback : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage&) override {}
};

// The build machines have no MIDI system; where one exists the lists may hold devices.
bool hasMidiSystem()
{
    return juce::File("/dev/snd/seq").exists();
}
} // namespace

TEST(JuceMidiDevices, WithoutAMidiSystemNothingIsListedOrOpened)
{
    JuceMidiDevices devices;
    if (!hasMidiSystem())
    {
        EXPECT_TRUE(devices.getInputDevices().isEmpty());
        EXPECT_TRUE(devices.getOutputDevices().isEmpty());
    }

    NullCallback callback;
    for (const juce::String identifier : { "", "no-such-device" })
    {
        SCOPED_TRACE(identifier);
        EXPECT_EQ(devices.openInput(identifier, &callback), nullptr);
        EXPECT_EQ(devices.openOutput(identifier), nullptr);
    }
}

// In the Debug build a JUCE assertion fails the test (see the test main).
TEST(JuceMidiDevices, UnknownIdentifiersAreIgnoredWhenEnablingInputs)
{
    JuceMidiDevices devices;
    NullCallback callback;
    devices.addMidiInputCallback(&callback);

    for (const juce::String identifier : { "", "no-such-device" })
    {
        SCOPED_TRACE(identifier);
        devices.setMidiInputEnabled(identifier, true);
        devices.setMidiInputEnabled(identifier, false);
    }

    devices.removeMidiInputCallback(&callback);
}
