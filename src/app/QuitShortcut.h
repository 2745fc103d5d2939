#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Ctrl + Q, the key that quits, wherever the focus is in the windows whose components it is
    added to as a key listener: it asks for the quit that closing the main window asks for.
    Message thread. */
class QuitShortcut : public juce::KeyListener
{
public:
    /** quit runs on the key. */
    explicit QuitShortcut(std::function<void()> quit);

    /** Ctrl (the command key) with Q, without Alt or Shift. */
    static bool isShortcut(const juce::KeyPress& key);

    /** The hint that menus show beside the item that quits. */
    static inline const juce::String hint = "Ctrl + Q";

    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;

private:
    const std::function<void()> quit;

    JUCE_DECLARE_NON_COPYABLE(QuitShortcut)
};
