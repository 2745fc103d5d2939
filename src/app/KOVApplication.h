#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KovWindow;
class QuitSignalHandler;

/** The application object: opens the main window and quits when it is closed. */
class KOVApplication : public juce::JUCEApplication
{
public:
    KOVApplication();
    ~KOVApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    /** Opens the main window; the command line is ignored. SIGTERM, SIGHUP and SIGINT from
        then on quit as the close button does. */
    void initialise(const juce::String& commandLine) override;

    /** Destroys the main window, so the main component's teardown (ports closed) runs at
        exit, then saves any settings change still waiting for its delayed save and closes the
        settings store; exit status 1 when a change could not be saved. */
    void shutdown() override;

private:
    std::unique_ptr<QuitSignalHandler> quitSignals;
    std::unique_ptr<KovWindow> mainWindow;
};
