/*
 * Checks how the command line is parsed, from a table of argument lists, and what the version and
 * usage texts contain. Each row goes through the three query functions, so the request, the
 * reported option and the headless flag are checked on the same input.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
using CommandLine::Request;

TEST(CommandLine, OptionsAreRecognisedAndAnUnknownOneWins)
{
    // The rows fix a precedence: an unknown option beats help, help beats version, and version
    // beats a plain run. So "--version -v" is a bad option naming "-v", while "--version --help"
    // is help.
    const struct
    {
        juce::StringArray arguments;
        Request request;
        const char* unknown;
    } cases[] = {
        { {}, Request::run, "" },
        { { "--version" }, Request::version, "" },
        { { "--help" }, Request::help, "" },
        { { "-h" }, Request::help, "" },
        { { "--version", "--help" }, Request::help, "" },
        { { "song.xml" }, Request::run, "" },
        { { "song.xml", "--version" }, Request::version, "" },
        { { "--bogus" }, Request::badOption, "--bogus" },
        { { "-" }, Request::badOption, "-" },
        { { "--version", "-v" }, Request::badOption, "-v" },
        { { "--help=all" }, Request::badOption, "--help=all" },
        { { "--Version" }, Request::badOption, "--Version" },
        { { "--trace" }, Request::run, "" },
        { { "--trace", "--version" }, Request::version, "" },
        { { "--headless" }, Request::run, "" },
        { { "--headless", "--trace" }, Request::run, "" },
        { { "--headless=1" }, Request::badOption, "--headless=1" },
    };
    for (const auto& c : cases)
    {
        const auto what = c.arguments.joinIntoString(" ");
        EXPECT_EQ(CommandLine::parse(c.arguments), c.request) << what;
        EXPECT_EQ(CommandLine::firstUnknownOption(c.arguments), c.unknown) << what;
        // The expected value comes from the row itself. contains() compares whole strings, so
        // "--headless=1" counts as not headless.
        EXPECT_EQ(CommandLine::wantsHeadless(c.arguments), c.arguments.contains("--headless"))
            << what;
    }
}

TEST(CommandLine, VersionAndUsageSayWhatTheyMust)
{
    EXPECT_EQ(CommandLine::versionText(), juce::String("KOV ") + JUCE_APPLICATION_VERSION_STRING);
    const auto usage = CommandLine::usageText();
    // KOV_DOC_DIR is joined to its neighbour by the preprocessor's literal concatenation, so it
    // must be defined as a string literal.
    for (const auto* mention :
         { "Usage: kov [--help | --version] [--trace] [--headless]", "--version", "-h, --help",
           "--trace", "--headless", "kov.service", "/var/KOV/Pendrax_KOV16x16.xml",
           "~/KOV/Pendrax_KOV16x16.xml", KOV_DOC_DIR "/README.md", "kov(1)" })
        EXPECT_TRUE(usage.contains(mention)) << mention;
}

TEST(CommandLine, TheUsageEndsInExactlyOneNewline)
{
    const auto usage = CommandLine::usageText();
    EXPECT_TRUE(usage.endsWithChar('\n'));
    // Together with the check above this allows one newline at the end and no blank line after it.
    EXPECT_FALSE(usage.endsWith("\n\n"));
    EXPECT_FALSE(usage.containsChar('\r'));
}
} // namespace
