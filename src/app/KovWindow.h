#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The main window: native title bar, not user-resizable, always the size of its content
    (the main component), closing it quits the application. */
class KovWindow : public juce::DocumentWindow
{
public:
    KovWindow();

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KovWindow)
};
