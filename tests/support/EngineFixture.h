#pragma once

#include "engine/MatrixEngine.h"
#include "support/MatrixMessages.h"
#include "support/MessagePump.h"
#include "support/QueueingInput.h"
#include "support/RawMidiMessage.h"
#include "support/RecordingOutput.h"
#include "support/VirtualMidiDevices.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

/** Every LED an engine sets, changed or not, in order. Message thread. */
class LedRecorder : public MatrixEngine::Listener
{
public:
    struct SetLed
    {
        int x, y;
        LedColour colour;
        bool changed;
        bool operator==(const SetLed& other) const
        {
            return x == other.x && y == other.y && colour == other.colour &&
                   changed == other.changed;
        }
    };

    void ledSet(int x, int y, LedColour colour, bool changed) override
    {
        sets.push_back({ x, y, colour, changed });
    }

    std::vector<SetLed> sets;
};

/** The engine on its own, with a recording output. The virtual input "Sequencer" is enabled and
    queues into the engine, as the main MIDI input does, so what a test delivers on it reaches
    the engine on a MIDI input thread. */
class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sequencerIn = &devices.addInput("Sequencer");
        devices.setMidiInputEnabled(sequencerIn->getIdentifier(), true);
        makeEngine();
    }

    void TearDown() override { dropEngine(); }

    void makeEngine()
    {
        engine = std::make_unique<MatrixEngine>(output);
        engine->addListener(&leds);
        queue = std::make_unique<QueueingInput>(*engine);
        devices.addMidiInputCallback(queue.get());
    }

    void dropEngine()
    {
        if (queue != nullptr)
            devices.removeMidiInputCallback(queue.get());
        queue.reset();
        if (engine != nullptr)
            engine->removeListener(&leds);
        engine.reset();
    }

    /** A message of exactly these bytes, even where they make no whole MIDI message. */
    static juce::MidiMessage message(std::initializer_list<int> bytes)
    {
        std::vector<juce::uint8> data;
        for (auto b : bytes)
            data.push_back((juce::uint8) b);
        return rawMidiMessage(data);
    }

    /** Hands raw bytes to the engine as one message, on the message thread. */
    void process(std::initializer_list<int> bytes) { engine->processMessage(message(bytes)); }

    std::vector<std::vector<int>> sent() const { return output.sent(); }

    VirtualMidiDevices devices; // outlives the engine
    VirtualMidiInput* sequencerIn = nullptr;
    RecordingOutput output;
    LedRecorder leds;
    std::unique_ptr<MatrixEngine> engine;
    std::unique_ptr<QueueingInput> queue;
};

inline const std::vector<int> layoutInfo16 = { 0xF0, 0x00, 0x00, 0x7E, 0x4E, 0x00, 0x01,
                                               0x10, 0x10, 0x02, 0x01, 0x01, 0x01, 0xF7 };
inline const std::vector<int> layoutInfo8 = { 0xF0, 0x00, 0x00, 0x7E, 0x4E, 0x00, 0x01,
                                              0x10, 0x08, 0x02, 0x01, 0x01, 0x01, 0xF7 };
inline const std::vector<int> acknowledgeBytes = { 0xF0, 0x00, 0x00, 0x7E, 0x4E,
                                                   0x00, 0x0F, 0x00, 0xF7 };
