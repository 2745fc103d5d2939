#include "app/KovWindow.h"
#include "app/MainComponent.h"
#include "midi/JuceMidiDevices.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
TEST(KovWindow, ClientAreaFollowsTheLayout)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display";

    KovWindow window(std::make_unique<JuceMidiDevices>());
    auto* main = dynamic_cast<MainComponent*>(window.getContentComponent());
    ASSERT_NE(main, nullptr);

    EXPECT_EQ(window.getName(), "Pendrax KOV16x16+X Emulation");
    EXPECT_TRUE(window.isUsingNativeTitleBar());
    EXPECT_FALSE(window.isResizable());
    EXPECT_TRUE(window.isOnDesktop());
    EXPECT_EQ(window.getWidth(), 852);
    EXPECT_EQ(window.getHeight(), 808);

    main->layoutBox->setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(window.getWidth(), 852);
    EXPECT_EQ(window.getHeight(), 488);

    main->layoutBox->setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(window.getHeight(), 808);
}
} // namespace
