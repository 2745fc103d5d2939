#include "app/KOVApplication.h"

#include "app/CommandLine.h"
#include "app/KovWindow.h"
#include "app/QuitSignalHandler.h"
#include "app/SingleInstance.h"
#include "console/ConsoleWriter.h"
#include "core/KovCore.h"
#include "midi/JuceMidiDevices.h"
#include "settings/AppSettings.h"

KOVApplication::KOVApplication(std::unique_ptr<SingleInstance> claim)
    : instance(std::move(claim))
{
}

KOVApplication::~KOVApplication() = default;

const juce::String KOVApplication::getApplicationName()
{
    return "KOV";
}
const juce::String KOVApplication::getApplicationVersion()
{
    return JUCE_APPLICATION_VERSION_STRING;
}
bool KOVApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void KOVApplication::initialise(const juce::String&)
{
    quitSignals = std::make_unique<QuitSignalHandler>([] { juce::JUCEApplication::quit(); });
    core = std::make_unique<KovCore>(std::make_unique<JuceMidiDevices>(),
                                     KovCore::OscAtStart::whenConnectedAtQuit);
    if (CommandLine::wantsTrace(getCommandLineParameterArray()))
        core->startTrace(ConsoleWriter::standardOutput());
    mainWindow = std::make_unique<KovWindow>(*core);
    if (instance != nullptr)
        instance->listen([this] { mainWindow->bringToFront(); });
}

void KOVApplication::shutdown()
{
    mainWindow.reset();
    core.reset();
    // Changes that could not be saved are lost: the exit status says so.
    if (!AppSettings::saveAndClose())
        setApplicationReturnValue(1);
    quitSignals.reset();
    // Last, once the settings are written: a later start from here on runs on its own.
    instance.reset();
    // The trace's and the status lines' end, as far as the readers take them in time.
    ConsoleWriter::flushStandardStreams(2000);
}
