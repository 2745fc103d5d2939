#pragma once

#include "app/MainComponent.h"
#include "core/KovCore.h"
#include "settings/AppSettings.h"
#include "support/ForwardingMidiDevices.h"
#include "support/MessagePump.h"
#include "support/PanelControls.h"
#include "support/RecordingOutput.h"
#include "support/TestSettings.h"
#include "support/VirtualMidiDevices.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

/** A fresh settings store, optionally seeded, and the core with its main component,
    off-screen, on virtual devices that the test adds before calling construct() or start(). */
class PanelFixture : public ::testing::Test
{
protected:
    using Events = std::vector<std::vector<int>>;

    void SetUp() override
    {
        root = TestSettings::useFreshStore();
        devices = std::make_unique<VirtualMidiDevices>();
    }

    void TearDown() override { stop(); }

    /** The main component goes, then the core. */
    void stop()
    {
        panel.reset();
        main.reset();
        core.reset();
    }

    /** Writes the machine-wide settings file (the one in use, as it is writable). */
    void seed(const std::map<juce::String, juce::String>& values)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile file(TestSettings::commonFile(root), options);
        for (const auto& [key, value] : values)
            file.setValue(key, value);
        ASSERT_TRUE(file.save());
    }

    /** The core on midi, by default on the test's devices, and its main component. */
    void construct(std::unique_ptr<MidiDevices> midi = nullptr)
    {
        if (midi == nullptr)
            midi = std::make_unique<ForwardingMidiDevices>(*devices);
        stop();
        core = std::make_unique<KovCore>(std::move(midi), KovCore::OscAtStart::whenConnectedAtQuit);
        main = std::make_unique<MainComponent>(*core);
        panel = std::make_unique<PanelControls>(*main);
    }

    MatrixEngine& engine() { return core->getEngine(); }

    /** Constructs and runs the start-up sequence to its end. */
    void start(std::unique_ptr<MidiDevices> midi = nullptr)
    {
        construct(std::move(midi));
        ASSERT_TRUE(waitForStartUp(*main, *devices));
    }

    juce::String setting(const juce::String& key)
    {
        auto* settings = AppSettings::getSettingsFile();
        return settings != nullptr ? settings->getValue(key, "<absent>") : "<no file>";
    }

    static Events bytes(const VirtualMidiOutput& output)
    {
        Events result;
        for (const auto& message : output.messages())
            result.push_back(bytesOf(message));
        return result;
    }

    /** Selects the item with this text as a user does, notifying at once. */
    static void choose(juce::ComboBox& box, const juce::String& text)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText(i) == text)
            {
                box.setSelectedItemIndex(i, juce::sendNotificationSync);
                return;
            }
        FAIL() << "no item " << text;
    }

    juce::File root;
    std::unique_ptr<VirtualMidiDevices> devices; // outlives the core
    std::unique_ptr<KovCore> core;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<PanelControls> panel; // the controls of main
};
