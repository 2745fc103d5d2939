#include "app/MainComponent.h"

MainComponent::MainComponent(std::unique_ptr<MidiDevices> devices)
    : deviceManager(std::move(devices))
{
    setSize(852, 808);
}

MainComponent::~MainComponent() = default;

void MainComponent::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xffd0d0d0)); }
