#include "extctrl/ExtCtrlWindow.h"

ExtCtrlWindow::ExtCtrlWindow(LaunchpadController& controller,
                             std::function<void(juce::Component&)> placeWindow)
    : juce::DocumentWindow("External Controller", juce::Colour(0xffd3d3d3),
                           juce::DocumentWindow::allButtons, false)
    , content(*new ExtCtrl(controller))
    , place(std::move(placeWindow))
{
    // Off the desktop until first shown: switching to the native title bar recreates the
    // desktop window and brings it to the front, which would show it at once.
    setUsingNativeTitleBar(true);
    setContentOwned(&content, true);
    setResizable(false, false);
}

ExtCtrlWindow::~ExtCtrlWindow()
{
    clearContentComponent();
}

void ExtCtrlWindow::closeButtonPressed()
{
    setVisible(false);
}

void ExtCtrlWindow::setVisible(bool shouldBeVisible)
{
    if (shouldBeVisible && !isOnDesktop())
    {
        addToDesktop();
        place(*this);
    }
    juce::DocumentWindow::setVisible(shouldBeVisible);
}
