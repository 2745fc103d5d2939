#include "app/CommandLine.h"
#include "app/HeadlessRunner.h"
#include "app/KOVApplication.h"
#include "app/SingleInstance.h"
#include "app/X11Desktop.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// Made before JUCE starts, handed to the application object that JUCE creates.
std::unique_ptr<SingleInstance> instance;

juce::JUCEApplicationBase* createApplication()
{
    return new KOVApplication(std::move(instance));
}

void print(std::FILE* stream, const juce::String& text)
{
    std::fputs(text.toRawUTF8(), stream);
    if (!text.endsWithChar('\n'))
        std::fputc('\n', stream);
}
} // namespace

// The command line, the display and the one instance per user and display are settled first:
// none of them may open a window, the MIDI system or the settings file.
int main(int argc, char* argv[])
{
    const juce::StringArray arguments(argv + 1, argc - 1);
    switch (CommandLine::parse(arguments))
    {
        case CommandLine::Request::version:
            print(stdout, CommandLine::versionText());
            return 0;
        case CommandLine::Request::help:
            print(stdout, CommandLine::usageText());
            return 0;
        case CommandLine::Request::badOption:
            print(stderr, "kov: unknown option \"" + CommandLine::firstUnknownOption(arguments) +
                              "\"\n\n" + CommandLine::usageText());
            return CommandLine::badOptionStatus;
        case CommandLine::Request::run:
            break;
    }

    if (CommandLine::wantsHeadless(arguments))
        return HeadlessRunner::run(arguments);

    if (const auto problem = X11Desktop::displayProblem(); problem.isNotEmpty())
    {
        print(stderr, problem);
        return 1;
    }

    // The program without a window would share this one's settings, devices and ports.
    if (SingleInstance::isHeldByThisUser(SingleInstance::headlessKey))
    {
        print(stderr, "KOV: KOV runs without a window for this user (kov --headless); stop it "
                      "before opening the window, e.g. with \"systemctl --user stop kov.service\"");
        return 1;
    }

    instance = std::make_unique<SingleInstance>(std::getenv("DISPLAY"));
    switch (instance->getRole())
    {
        case SingleInstance::Role::handedOver:
            print(stdout, "KOV is already running; its window was raised.");
            return 0;
        case SingleInstance::Role::unanswered:
            print(stderr, "KOV: another KOV runs on this display but did not answer");
            return 1;
        case SingleInstance::Role::unguarded:
            print(stderr, instance->unguardedLine());
            break;
        case SingleInstance::Role::first:
            break;
    }

    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
