#pragma once

// The shell of the benchmarks' floors: a JUCE application with one window that holds a Content
// of the main window's size, shown the way the program shows its main window, and quits when
// it is closed. Content names the window in a static `title`.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

template <typename Content>
class FloorWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return Content::title; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    void initialise(const juce::String&) override { window = std::make_unique<Window>(); }
    void shutdown() override { window.reset(); }

private:
    class Window : public juce::DocumentWindow
    {
    public:
        Window()
            : juce::DocumentWindow(Content::title, juce::Colour(0xffd3d3d3),
                                   juce::DocumentWindow::allButtons, false)
        {
            setUsingNativeTitleBar(true);
            setContentOwned(new Content(), true);
            addToDesktop();
            centreWithSize(getWidth(), getHeight());
            setVisible(true);
        }

        void closeButtonPressed() override { juce::JUCEApplication::quit(); }
    };

    std::unique_ptr<Window> window;
};
