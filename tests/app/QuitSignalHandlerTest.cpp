/*
 * Raises real SIGTERM, SIGHUP and SIGINT in the test process, pumping messages until each has been
 * counted, then checks that destroying the handler restores the earlier SIGTERM action.
 */
#include "app/QuitSignalHandler.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
TEST(QuitSignalHandler, EachQuitSignalCallsBackOnTheMessageThreadUntilDestroyed)
{
    struct sigaction before = {};
    sigaction(SIGTERM, nullptr, &before);

    int calls = 0;
    {
        QuitSignalHandler handler([&calls] { ++calls; });
        for (const int signal : { SIGTERM, SIGHUP, SIGINT })
        {
            const auto expected = calls + 1;
            ASSERT_EQ(std::raise(signal), 0);
            EXPECT_TRUE(pumpUntil([&] { return calls == expected; })) << "signal " << signal;
        }
    }

    struct sigaction after = {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the previous handling is back";
    // Pumping on after the destruction lets a late or repeated callback show up as a fourth call.
    pumpFor(20);
    EXPECT_EQ(calls, 3);
}
} // namespace
