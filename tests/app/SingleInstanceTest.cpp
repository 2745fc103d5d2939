#include "app/SingleInstance.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
/** A HOME of this process's own for the block, so that parallel runs do not meet on a display
    name that the test has to use. */
class PrivateHome
{
public:
    PrivateHome()
    {
        if (const auto* home = std::getenv("HOME"))
            saved = home;
        const auto own = "/nonexistent/kov-test-" + juce::String((int) ::getpid());
        ::setenv("HOME", own.toRawUTF8(), 1);
    }

    ~PrivateHome()
    {
        if (saved)
            ::setenv("HOME", saved->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    std::optional<std::string> saved;
};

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
    EXPECT_EQ(SingleInstance::nameFor(1000, "/home/ann", "host.example:10.0"),
              SingleInstance::nameFor(1000, "/home/ann", "host.example:10"));
}

/** A later start on the display, made on a thread of its own while this one pumps the message
    loop (where the holder answers). */
SingleInstance::Role laterStart(const juce::String& display)
{
    std::atomic<int> role{ -1 };
    std::thread later([&] { role = (int) SingleInstance(display).getRole(); });
    pumpUntil([&] { return role >= 0; }, 2 * SingleInstance::answerTimeoutMs);
    later.join();
    return (SingleInstance::Role) role.load();
}

TEST(SingleInstance, ALaterClaimHandsOverAndTheHolderRaisesOnce)
{
    // A display name of this process's own, so that parallel runs do not meet.
    const auto display = ":kov-test-" + juce::String((int) ::getpid());
    auto first = std::make_unique<SingleInstance>(display);
    ASSERT_EQ(first->getRole(), SingleInstance::Role::first);
    int raised = 0;
    first->listen([&raised] { ++raised; });

    EXPECT_EQ(laterStart(display), SingleInstance::Role::handedOver);
    EXPECT_EQ(raised, 1);

    // Given up, the name goes to the next start.
    first.reset();
    EXPECT_EQ(SingleInstance(display).getRole(), SingleInstance::Role::first);
}

TEST(SingleInstance, NamesThatDifferInTheirLastCharacterAreTwoInstances)
{
    const PrivateHome home;
    SingleInstance first(":97");
    SingleInstance second(":98");
    ASSERT_EQ(first.getRole(), SingleInstance::Role::first);
    ASSERT_EQ(second.getRole(), SingleInstance::Role::first);
    int raised[2] = {};
    first.listen([&raised] { ++raised[0]; });
    second.listen([&raised] { ++raised[1]; });

    // Each name is really held: a start on either display reaches its own holder.
    EXPECT_EQ(laterStart(":98.0"), SingleInstance::Role::handedOver);
    EXPECT_EQ(laterStart(":97.0"), SingleInstance::Role::handedOver);
    EXPECT_EQ(raised[0], 1);
    EXPECT_EQ(raised[1], 1);
}
} // namespace
