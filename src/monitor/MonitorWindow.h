#pragma once

#include "monitor/MonitorView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The Monitor window: a resizable window around a MonitorView, off the desktop until first
    shown, given its place by the caller then; closing hides it. The view reads only while the
    window is shown. Message thread. */
class MonitorWindow : public juce::DocumentWindow
{
public:
    /** place is called once, when the window has gone on the desktop at its size and is not
        yet shown (WindowPlacement::placeNewWindow). The monitor must outlive this. */
    MonitorWindow(TrafficMonitor& monitor, std::function<void(juce::Component&)> place);
    ~MonitorWindow() override;

    void closeButtonPressed() override;
    void setVisible(bool shouldBeVisible) override;

    /** Shows the window, or brings it to the front. */
    void open();

    /** Ctrl + M, the shortcut that opens it. */
    static bool isShortcut(const juce::KeyPress& key);

    MonitorView& view;

    /** Opens the window on its shortcut; a key listener for the components it works in. */
    struct Shortcut : juce::KeyListener
    {
        explicit Shortcut(MonitorWindow& w)
            : window(w)
        {
        }
        bool keyPressed(const juce::KeyPress& key, juce::Component*) override;
        MonitorWindow& window;
    } shortcut{ *this };

private:
    const std::function<void(juce::Component&)> place;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MonitorWindow)
};
