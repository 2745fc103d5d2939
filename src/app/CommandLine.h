#pragma once

#include <juce_core/juce_core.h>

/** The program's command line: what it asks for, and the texts that answer it. Pure; needs
    neither a display nor JUCE's start-up, so that it is handled before anything is opened. */
namespace CommandLine
{
enum class Request
{
    run,      ///< start the program (no option, --trace, --headless; other arguments ignored)
    version,  ///< --version: print versionText() and exit 0
    help,     ///< --help or -h: print usageText() and exit 0
    badOption ///< any other argument beginning with '-': the usage on stderr, exit 2
};

/** What the arguments (without the program's name) ask for. An unknown option anywhere wins;
    otherwise --help wins over --version. */
Request parse(const juce::StringArray& arguments);

/** --trace: every Monitor line goes to standard output as it happens. */
bool wantsTrace(const juce::StringArray& arguments);

/** --headless: the program runs without a window (see HeadlessRunner). */
bool wantsHeadless(const juce::StringArray& arguments);

/** The first argument that parse() finds unknown, or an empty string. */
juce::String firstUnknownOption(const juce::StringArray& arguments);

/** "KOV <version>", one line. */
juce::String versionText();

/** The usage: the options, where the settings file lives and where the installed
    documentation is. */
juce::String usageText();

/** The exit status for a bad option. */
constexpr int badOptionStatus = 2;
} // namespace CommandLine
