#include "app/HeadlessRunner.h"

#include "app/CommandLine.h"
#include "app/QuitSignalHandler.h"
#include "app/SingleInstance.h"
#include "console/ConsoleWriter.h"
#include "core/KovCore.h"
#include "core/LinkLines.h"
#include "midi/JuceMidiDevices.h"
#include "settings/AppSettings.h"

#include <cstdlib>

namespace HeadlessRunner
{
namespace
{
void say(const juce::String& line)
{
    ConsoleWriter::standardOutput().writeLine(line.toStdString());
}

/** Runs the core until a quit signal ends the message loop; the settings saved and closed
    after the core's teardown. */
int runCore(const juce::StringArray& arguments, SingleInstance& instance)
{
    auto* messages = juce::MessageManager::getInstance();
    QuitSignalHandler quitSignals([messages] { messages->stopDispatchLoop(); });
    // A later start is answered, and ends.
    instance.listen([] {});
    {
        KovCore core(std::make_unique<JuceMidiDevices>(), KovCore::OscAtStart::whenHostStored);
        if (CommandLine::wantsTrace(arguments))
            core.startTrace(ConsoleWriter::standardOutput());
        LinkLines lines(core, ConsoleWriter::standardOutput());
        messages->runDispatchLoop();
    }
    // Changes that could not be saved are lost: the exit status says so.
    return AppSettings::saveAndClose() ? 0 : 1;
}

/** Claims the one place of the program without a window, then runs the core; the exit
    status. */
int claimAndRun(const juce::StringArray& arguments)
{
    auto instance = std::make_unique<SingleInstance>(SingleInstance::headlessKey);
    switch (instance->getRole())
    {
        case SingleInstance::Role::handedOver:
            say("KOV is already running without a window; this start ends.");
            return 0;
        case SingleInstance::Role::unanswered:
            ConsoleWriter::standardError().writeLine(
                "KOV: another KOV runs without a window but did not answer");
            return 1;
        case SingleInstance::Role::unguarded:
            ConsoleWriter::standardError().writeLine(instance->unguardedLine().toStdString());
            break;
        case SingleInstance::Role::first:
            break;
    }
    if (const auto* display = std::getenv("DISPLAY");
        display != nullptr && *display != '\0' && SingleInstance::isHeldByThisUser(display))
    {
        say("KOV is already running with its window on this display; this start ends.");
        return 0;
    }

    const auto status = runCore(arguments, *instance);
    // Once the settings are written: a later start from here on runs on its own.
    instance.reset();
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return status;
}
} // namespace

int run(const juce::StringArray& arguments)
{
    const auto status = claimAndRun(arguments);
    // The trace's and the status lines' end, as far as the readers take them in time.
    ConsoleWriter::flushStandardStreams(2000);
    return status;
}
} // namespace HeadlessRunner
