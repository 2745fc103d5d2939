/*
 * Matches key presses against the quit combination and runs the stored action on a match; false
 * leaves other keys to whoever handles them next.
 */
#include "app/QuitShortcut.h"

QuitShortcut::QuitShortcut(std::function<void()> quitAction)
    : quit(std::move(quitAction))
{
}

bool QuitShortcut::isShortcut(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    return modifiers.isCommandDown() && !modifiers.isAltDown() && !modifiers.isShiftDown() &&
           (key.getKeyCode() == 'Q' || key.getKeyCode() == 'q');
}

bool QuitShortcut::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    if (!isShortcut(key))
        return false;
    quit();
    return true;
}
