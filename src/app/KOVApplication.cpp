#include "app/KOVApplication.h"

#include "app/KovWindow.h"
#include "app/QuitSignalHandler.h"
#include "midi/JuceMidiDevices.h"
#include "settings/AppSettings.h"

KOVApplication::KOVApplication() = default;
KOVApplication::~KOVApplication() = default;

const juce::String KOVApplication::getApplicationName()
{
    return "KOV";
}
const juce::String KOVApplication::getApplicationVersion()
{
    return "1.0.0";
}
bool KOVApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void KOVApplication::initialise(const juce::String&)
{
    quitSignals = std::make_unique<QuitSignalHandler>([] { juce::JUCEApplication::quit(); });
    mainWindow = std::make_unique<KovWindow>(std::make_unique<JuceMidiDevices>());
}

void KOVApplication::shutdown()
{
    mainWindow.reset();
    // Changes that could not be saved are lost: the exit status says so.
    if (!AppSettings::saveAndClose())
        setApplicationReturnValue(1);
    quitSignals.reset();
}
