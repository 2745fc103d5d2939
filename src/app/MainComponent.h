#pragma once

#include "midi/MidiDevices.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent : public juce::Component
{
public:
    explicit MainComponent(std::unique_ptr<MidiDevices> devices);
    ~MainComponent() override;

    void paint(juce::Graphics& g) override;

    std::unique_ptr<MidiDevices> deviceManager;
};
