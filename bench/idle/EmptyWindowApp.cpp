// The floor for the idle-CPU benchmark: a JUCE application with one empty DocumentWindow of
// the main window's size, shown the same way, doing nothing.

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class EmptyContent : public juce::Component
{
public:
    EmptyContent() { setSize(852, 808); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xffd0d0d0)); }
};

class EmptyWindow : public juce::DocumentWindow
{
public:
    EmptyWindow()
        : juce::DocumentWindow("Empty window", juce::Colour(0xffd3d3d3),
                               juce::DocumentWindow::allButtons, false)
    {
        setUsingNativeTitleBar(true);
        setContentOwned(new EmptyContent(), true);
        addToDesktop();
        centreWithSize(getWidth(), getHeight());
        setVisible(true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::quit(); }
};

class EmptyWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Empty window"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    void initialise(const juce::String&) override { window = std::make_unique<EmptyWindow>(); }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<EmptyWindow> window;
};
} // namespace

START_JUCE_APPLICATION(EmptyWindowApplication)
