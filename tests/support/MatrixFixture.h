#pragma once

#include "matrix/KovClass.h"
#include "support/MessagePump.h"
#include "support/RawMidiMessage.h"
#include "support/RecordingMatrixHost.h"
#include "support/VirtualMidiDevices.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

/** The matrix on its own, off-screen, with a recording host. The virtual input "Sequencer"
    is enabled, so what a test delivers on it reaches the matrix on a MIDI input thread. */
class MatrixFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sequencerIn = &devices.addInput("Sequencer");
        devices.setMidiInputEnabled(sequencerIn->getIdentifier(), true);
        kov = std::make_unique<KovClass>(host);
        kov->setVisible(true); // as its holder shows it, so that repaints reach the holder
    }

    void TearDown() override { kov.reset(); }

    /** A message of exactly these bytes, even where they make no whole MIDI message. */
    static juce::MidiMessage message(std::initializer_list<int> bytes)
    {
        std::vector<juce::uint8> data;
        for (auto b : bytes)
            data.push_back((juce::uint8) b);
        return rawMidiMessage(data);
    }

    /** Hands raw bytes to the matrix as one message, on the message thread. */
    void process(std::initializer_list<int> bytes) { kov->processMessage(message(bytes)); }

    std::vector<std::vector<int>> sent() const { return host.sent(); }

    VirtualMidiDevices devices; // outlives the matrix
    VirtualMidiInput* sequencerIn = nullptr;
    RecordingMatrixHost host{ devices };
    std::unique_ptr<KovClass> kov;
};

inline const std::vector<int> layoutInfo16 = { 0xF0, 0x00, 0x00, 0x7E, 0x4E, 0x00, 0x01,
                                               0x10, 0x10, 0x02, 0x01, 0x01, 0x01, 0xF7 };
inline const std::vector<int> layoutInfo8 = { 0xF0, 0x00, 0x00, 0x7E, 0x4E, 0x00, 0x01,
                                              0x10, 0x08, 0x02, 0x01, 0x01, 0x01, 0xF7 };
inline const std::vector<int> acknowledgeBytes = { 0xF0, 0x00, 0x00, 0x7E, 0x4E,
                                                   0x00, 0x0F, 0x00, 0xF7 };
