#pragma once

#include "app/MainComponent.h"
#include "support/ForwardingMidiDevices.h"
#include "support/MessagePump.h"
#include "support/TestSettings.h"
#include "support/VirtualMidiDevices.h"

#include <gtest/gtest.h>

#include <vector>

/** The bytes of a message, as ints for readable comparisons. */
inline std::vector<int> bytesOf(const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    return std::vector<int>(data, data + message.getRawDataSize());
}

/** A fresh settings store and a main component on virtual MIDI devices, its start-up finished,
   whose matrix sends to the sequencer's virtual port "Sequencer" (opened as the default output). */
class MatrixFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestSettings::useFreshStore();
        devices = std::make_unique<VirtualMidiDevices>();
        sequencerOut = &devices->addOutput("Sequencer");
        sequencerIn = &devices->addInput("Sequencer");
        main = std::make_unique<MainComponent>(std::make_unique<ForwardingMidiDevices>(*devices));
        kov = main->kovClass.get();
        ASSERT_TRUE(pumpUntil([this] { return main->startupPhase == 0; }));
        pumpFor(5); // the layout notification after start
        devices->setDefaultMidiOutput(sequencerOut->getIdentifier());
        sequencerOut->clear();
    }

    void TearDown() override { main.reset(); }

    /** Sends raw bytes to the matrix as one message. */
    void process(std::initializer_list<int> bytes)
    {
        std::vector<juce::uint8> data;
        for (auto b : bytes)
            data.push_back((juce::uint8) b);
        kov->processMessage(juce::MidiMessage(data.data(), (int) data.size(), 0.0));
    }

    /** Every message the sequencer received so far, as bytes. */
    std::vector<std::vector<int>> sent() const
    {
        std::vector<std::vector<int>> result;
        for (const auto& message : sequencerOut->messages())
            result.push_back(bytesOf(message));
        return result;
    }

    std::unique_ptr<VirtualMidiDevices> devices; // outlives main
    VirtualMidiOutput* sequencerOut = nullptr;
    VirtualMidiInput* sequencerIn = nullptr;
    std::unique_ptr<MainComponent> main;
    KovClass* kov = nullptr;
};

inline const std::vector<int> layoutInfo16 = { 0xF0, 0x00, 0x00, 0x7E, 0x4E, 0x00, 0x01,
                                               0x10, 0x10, 0x02, 0x01, 0x01, 0x01, 0xF7 };
inline const std::vector<int> layoutInfo8 = { 0xF0, 0x00, 0x00, 0x7E, 0x4E, 0x00, 0x01,
                                              0x10, 0x08, 0x02, 0x01, 0x01, 0x01, 0xF7 };
inline const std::vector<int> acknowledgeBytes = { 0xF0, 0x00, 0x00, 0x7E, 0x4E,
                                                   0x00, 0x0F, 0x00, 0xF7 };
