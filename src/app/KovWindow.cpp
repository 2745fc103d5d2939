#include "app/KovWindow.h"

#include "app/MainComponent.h"

KovWindow::KovWindow(std::unique_ptr<MidiDevices> devices)
    : juce::DocumentWindow("Pendrax KOV16x16+X Emulation", juce::Colour(0xffd3d3d3),
                           juce::DocumentWindow::allButtons, true)
{
    // The native title bar comes first, so that fitting the window to its content already
    // counts no frame of JUCE's own.
    setUsingNativeTitleBar(true);
    auto* content = new MainComponent(std::move(devices));
    setContentOwned(content, true);
    setResizable(false, false);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
    // The space bar works from the start: the matrix holds the keyboard focus.
    content->kovClass->grabKeyboardFocus();
}

void KovWindow::closeButtonPressed()
{
    juce::JUCEApplication::quit();
}

void KovWindow::focusGained(FocusChangeType)
{
    if (auto* content = dynamic_cast<MainComponent*>(getContentComponent()))
        content->kovClass->grabKeyboardFocus();
}
