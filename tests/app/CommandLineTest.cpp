/*
 * Checks how command line arguments become a request and how a second start of the program meets
 * the first. The option and name checks compare plain return values. The hand-over check needs two
 * threads: a later claim blocks its own thread until the first holder answers, so the test's main
 * thread keeps the message loop running meanwhile.
 */
#include "app/CommandLine.h"
#include "app/SingleInstance.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace
{
using CommandLine::Request;

TEST(CommandLine, OptionsAreRecognisedAndAnUnknownOneWins)
{
    // Each row gives the arguments, the request they lead to and the first unknown option, which
    // is empty when there is none. Help beats version, as "--version --help" shows, and an unknown
    // option beats both. Matching is exact and case-sensitive, a lone "-" counts as an option, and
    // a plain word such as "song.xml" is passed over.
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
    };
    for (const auto& c : cases)
    {
        const auto what = c.arguments.joinIntoString(" ");
        EXPECT_EQ(CommandLine::parse(c.arguments), c.request) << what;
        EXPECT_EQ(CommandLine::firstUnknownOption(c.arguments), c.unknown) << what;
    }
}

TEST(CommandLine, VersionAndUsageSayWhatTheyMust)
{
    EXPECT_EQ(CommandLine::versionText(), juce::String("KOV ") + JUCE_APPLICATION_VERSION_STRING);
    const auto usage = CommandLine::usageText();
    for (const auto* mention : { "Usage: kov [--help | --version | --trace]", "--version",
                                 "-h, --help", "--trace", "/var/KOV/Pendrax_KOV16x16.xml",
                                 "~/KOV/Pendrax_KOV16x16.xml", KOV_DOC_DIR "/README.md", "kov(1)" })
        EXPECT_TRUE(usage.contains(mention)) << mention;
}

TEST(SingleInstance, TheNameIsKeyedToUserHomeAndDisplay)
{
    const auto name = SingleInstance::nameFor(1000, "/home/ann", ":0");
    EXPECT_TRUE(name.startsWith("KOV.1000.")) << name;
    EXPECT_TRUE(name.endsWith(".:0")) << name;
    EXPECT_EQ(SingleInstance::nameFor(1000, "/home/ann", ":0.0"), name) << "the screen number";
    EXPECT_EQ(SingleInstance::nameFor(1000, "/home/ann", ":0.1"), name) << "the screen number";
    EXPECT_NE(SingleInstance::nameFor(1000, "/home/bob", ":0"), name) << "another HOME";
    EXPECT_NE(SingleInstance::nameFor(1001, "/home/ann", ":0"), name) << "another user";
    EXPECT_NE(SingleInstance::nameFor(1000, "/home/ann", ":1"), name) << "another display";
    EXPECT_NE(SingleInstance::nameFor(1000, "/home/ann", "host:0"), name) << "another host";
    // The dot inside the host name comes before the colon; the screen number is the ".0" that
    // follows display 10.
    EXPECT_EQ(SingleInstance::nameFor(1000, "/home/ann", "host.example:10.0"),
              SingleInstance::nameFor(1000, "/home/ann", "host.example:10"));
}

TEST(SingleInstance, ALaterClaimHandsOverAndTheHolderRaisesOnce)
{
    // A display name of this process's own, so that parallel runs do not meet.
    const auto display = ":kov-test-" + juce::String((int) ::getpid());
    auto first = std::make_unique<SingleInstance>(display);
    ASSERT_EQ(first->getRole(), SingleInstance::Role::first);
    int raised = 0;
    first->listen([&raised] { ++raised; });

    // The later start waits for the answer, which the holder gives on the message thread.
    std::atomic<int> role{ -1 };
    std::thread later([&] { role = (int) SingleInstance(display).getRole(); });
    EXPECT_TRUE(pumpUntil([&] { return role >= 0; }, 5000));
    // Joining before the pump would block the thread that has to answer the later claim, and both
    // would wait on each other.
    later.join();
    EXPECT_EQ(role, (int) SingleInstance::Role::handedOver);
    EXPECT_EQ(raised, 1);

    // Given up, the name goes to the next start.
    first.reset();
    // The holder has to be destroyed before this claim, or the new instance would find the name
    // taken and hand over again.
    EXPECT_EQ(SingleInstance(display).getRole(), SingleInstance::Role::first);
}
} // namespace
