/*
 * Puts the MonitorView in a window and ties its reading to visibility. The shortcut and open()
 * show the window, the close button hides it, and all of them pass through setVisible, the one
 * place that switches reading.
 */
#include "monitor/MonitorWindow.h"

MonitorWindow::MonitorWindow(TrafficMonitor& monitor,
                             std::function<void(juce::Component&)> placeWindow)
    : juce::DocumentWindow("Monitor", juce::Colour(0xffd3d3d3), juce::DocumentWindow::allButtons,
                           false)
    , view(*new MonitorView(monitor))
    , place(std::move(placeWindow))
{
    setUsingNativeTitleBar(true);
    // The window takes ownership of the view created above and, through the true, fits itself to
    // the view's size.
    setContentOwned(&view, true);
    setResizable(true, false);
    setResizeLimits(480, 240, 4096, 4096);
}

MonitorWindow::~MonitorWindow()
{
    // Deletes the view, whose destructor stops the reading; the reference is dead from here on.
    clearContentComponent();
}

void MonitorWindow::closeButtonPressed()
{
    setVisible(false);
}

void MonitorWindow::setVisible(bool shouldBeVisible)
{
    // Hiding leaves the window on the desktop, so later shows skip this and keep the user's
    // placement.
    if (shouldBeVisible && !isOnDesktop())
    {
        addToDesktop();
        if (place != nullptr)
            place(*this);
    }
    juce::DocumentWindow::setVisible(shouldBeVisible);
    view.setReading(shouldBeVisible);
}

void MonitorWindow::open()
{
    setVisible(true);
    toFront(true);
}

bool MonitorWindow::Shortcut::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    // Returning false lets other components handle the key.
    if (!isShortcut(key))
        return false;
    window.open();
    return true;
}

bool MonitorWindow::isShortcut(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    return modifiers.isCommandDown() && !modifiers.isAltDown() && !modifiers.isShiftDown() &&
           (key.getKeyCode() == 'M' || key.getKeyCode() == 'm');
}
