#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KovCore;
class KovWindow;
class QuitSignalHandler;
class SingleInstance;

/** The application object: opens the main window and quits when it is closed. */
class KOVApplication : public juce::JUCEApplication
{
public:
    /** instance is this process's claim to be the one program of its user and display; null
        lets any number run. */
    explicit KOVApplication(std::unique_ptr<SingleInstance> instance);
    ~KOVApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    /** True: the one instance per user and display is SingleInstance's (JUCE's own lock would
        be one for the whole machine). */
    bool moreThanOneInstanceAllowed() override;

    /** Opens the main window; the command line has been handled before JUCE started. SIGTERM,
        SIGHUP and SIGINT from then on quit as the close button does, and a later start of the
        program raises and activates the main window. */
    void initialise(const juce::String& commandLine) override;

    /** Destroys the main window, then the core, whose teardown closes the ports, then saves
        any settings change still waiting for its delayed save and closes the settings store;
        exit status 1 when a change could not be saved. */
    void shutdown() override;

private:
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<QuitSignalHandler> quitSignals;
    std::unique_ptr<KovCore> core;
    std::unique_ptr<KovWindow> mainWindow;
};
