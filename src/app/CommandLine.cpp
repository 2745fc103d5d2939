/*
 * Arguments are matched as whole, case-sensitive strings and turned into one Request, while the
 * run flags are asked for separately. main calls parse() first, names the culprit through
 * firstUnknownOption() when it gets badOption, and looks at wantsHeadless() only for Request::run.
 * No state is kept, so each function can be called again on the same list.
 */
#include "app/CommandLine.h"

namespace CommandLine
{
namespace
{
// An option has to be listed here as well as where it is acted on; otherwise parse() answers
// badOption before looking at it. The match is exact, so "--trace=1" is unknown.
bool isKnownOption(const juce::String& argument)
{
    return argument == "--help" || argument == "-h" || argument == "--version" ||
           argument == "--trace" || argument == "--headless";
}
} // namespace

bool wantsTrace(const juce::StringArray& arguments)
{
    return arguments.contains("--trace");
}

bool wantsHeadless(const juce::StringArray& arguments)
{
    return arguments.contains("--headless");
}

juce::String firstUnknownOption(const juce::StringArray& arguments)
{
    for (const auto& argument : arguments)
        if (argument.startsWithChar('-') && !isKnownOption(argument))
            return argument;
    // Empty can stand for "none", since a returned argument begins with '-' and is never empty.
    return {};
}

Request parse(const juce::StringArray& arguments)
{
    // Checked first, so "--help --foo" gives badOption, not help.
    if (firstUnknownOption(arguments).isNotEmpty())
        return Request::badOption;
    if (arguments.contains("--help") || arguments.contains("-h"))
        return Request::help;
    if (arguments.contains("--version"))
        return Request::version;
    return Request::run;
}

juce::String versionText()
{
    return juce::String("KOV ") + JUCE_APPLICATION_VERSION_STRING;
}

juce::String usageText()
{
    // The literals join before KOV_DOC_DIR is appended. The option list is separate from
    // isKnownOption() and has to be kept in step with it by hand.
    return juce::String("Usage: kov [--help | --version] [--trace] [--headless]\n"
                        "\n"
                        "Shows a button/LED matrix control surface for a MIDI step sequencer, "
                        "over MIDI or OSC.\n"
                        "A second start on the same display raises the window that runs.\n"
                        "\n"
                        "Options:\n"
                        "  -h, --help   print this help and exit\n"
                        "  --version    print the version and exit\n"
                        "  --trace      run, and print every line of the Monitor (each message\n"
                        "               in and out of every link, each drop with its cause)\n"
                        "               to standard output as it happens\n"
                        "  --headless   run without a window or a display: the MIDI ports, the\n"
                        "               Launchpads and the OSC link as the settings have them,\n"
                        "               one line for each link as it comes up or fails; one\n"
                        "               such KOV per user (the user unit kov.service runs it)\n"
                        "\n"
                        "Settings: /var/KOV/Pendrax_KOV16x16.xml when that file can be written,\n"
                        "  otherwise ~/KOV/Pendrax_KOV16x16.xml.\n"
                        "Documentation: ") +
           KOV_DOC_DIR + "/README.md and the manual page kov(1).\n";
}
} // namespace CommandLine
