#include "app/KovWindow.h"

#include "app/MainComponent.h"
#include "app/X11Desktop.h"

KovWindow::KovWindow(KovCore& core)
    : juce::DocumentWindow("Pendrax KOV16x16+X Emulation", juce::Colour(0xffd3d3d3),
                           juce::DocumentWindow::allButtons, false)
{
    // Off the desktop until it has its final size: switching to the native title bar
    // recreates the desktop window and brings it to the front, which would show it at once.
    setUsingNativeTitleBar(true);
    auto* content = new MainComponent(core);
    setContentOwned(content, true);
    setResizable(false, false);
    tooltips.watch(*this);
    tooltips.watch(*content->extCtrlWindow);
    // The zoom is the desktop's global scale factor (see ZoomController); set before the window
    // goes on the desktop, it has the window mapped at its final size from the first frame.
    content->zoom->applyBeforeFirstShow();
    addToDesktop();
    content->placement->placeNewWindow(*this);
    if (auto* peer = getPeer())
        X11Desktop::getInstance()->followFocus(*peer);
    setVisible(true);
    // The space bar works from the start: the matrix holds the keyboard focus.
    content->kovClass->grabKeyboardFocus();
}

void KovWindow::closeButtonPressed()
{
    juce::JUCEApplication::quit();
}

void KovWindow::bringToFront()
{
    if (isMinimised())
        setMinimised(false);
    toFront(true);
    if (auto* peer = getPeer())
        X11Desktop::getInstance()->raise(*peer);
}

void KovWindow::childBoundsChanged(juce::Component* child)
{
    auto* content = dynamic_cast<MainComponent*>(getContentComponent());
    if (child == content && content != nullptr && isOnDesktop())
        content->zoom->refit();
    else
        juce::DocumentWindow::childBoundsChanged(child);
}

void KovWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    if (auto* content = dynamic_cast<MainComponent*>(getContentComponent());
        content != nullptr && isActiveWindow())
        content->mainWindowActivated();
}

void KovWindow::focusGained(FocusChangeType)
{
    if (auto* content = dynamic_cast<MainComponent*>(getContentComponent()))
        content->kovClass->grabKeyboardFocus();
}
