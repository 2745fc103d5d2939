#include "app/KovWindow.h"

#include "app/MainComponent.h"
#include "midi/JuceMidiDevices.h"

KovWindow::KovWindow()
    : juce::DocumentWindow("Pendrax KOV16x16+X Emulation", juce::Colour(0xffd3d3d3),
                           juce::DocumentWindow::allButtons, true)
{
    setContentOwned(new MainComponent(std::make_unique<JuceMidiDevices>()), true);
    setUsingNativeTitleBar(true);
    setResizable(false, false);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
}

void KovWindow::closeButtonPressed()
{
    juce::JUCEApplication::quit();
}
