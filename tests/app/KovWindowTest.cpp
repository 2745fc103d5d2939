/*
 * Drives the real main window on an X display and checks its size per layout, its rescan of MIDI
 * devices on activation, and its zoom. Settings are changed through the panel's controls or the
 * zoom object, as a user would, and the results are read from the window, its native peer and the
 * stored settings. Each test skips itself when there is no display.
 */
#include "app/KovWindow.h"
#include "app/MainComponent.h"
#include "midi/JuceMidiDevices.h"
#include "settings/AppSettings.h"
#include "support/ForwardingMidiDevices.h"
#include "support/MessagePump.h"
#include "support/PanelControls.h"
#include "support/TestCore.h"
#include "support/TestSettings.h"
#include "support/VirtualMidiDevices.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
TEST(KovWindow, ClientAreaFollowsTheLayout)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display";

    KovCore core(std::make_unique<JuceMidiDevices>(), KovCore::OscAtStart::whenConnectedAtQuit);
    KovWindow window(core);
    auto* main = dynamic_cast<MainComponent*>(window.getContentComponent());
    ASSERT_NE(main, nullptr);

    EXPECT_EQ(window.getName(), "Pendrax KOV16x16+X Emulation");
    EXPECT_TRUE(window.isUsingNativeTitleBar());
    EXPECT_FALSE(window.isResizable());
    EXPECT_TRUE(window.isOnDesktop());
    EXPECT_EQ(window.getWidth(), 852);
    EXPECT_EQ(window.getHeight(), 808);

    // The synchronous notification runs the change handlers inside this call, so the new size can
    // be read at once without pumping messages.
    PanelControls(*main).layoutBox.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(window.getWidth(), 852);
    EXPECT_EQ(window.getHeight(), 488);

    // Going back shows that the window grows again as well as shrinks.
    PanelControls(*main).layoutBox.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(window.getHeight(), 808);
}
/** The id of the zoom menu's item with this text; 0 when there is none. */
int menuItem(const juce::PopupMenu& menu, const juce::String& text)
{
    // next() must come before the first getItem(), hence its place in the loop's condition.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().itemID;
    return 0;
}

juce::StringArray tickedItems(const juce::PopupMenu& menu)
{
    juce::StringArray ticked;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().isTicked)
            ticked.add(it.getItem().text);
    return ticked;
}

// Where nothing reports devices coming and going, the lists are read when the window becomes
// the active one again.
TEST(KovWindow, BecomingActiveRescansWhereChangesGoUnnoticed)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display";
    TestSettings::useFreshStore();
    VirtualMidiDevices devices;
    // Without this the new device could reach the list through a change notice, and the test would
    // pass with no rescan on activation.
    devices.setNoticesChanges(false);

    const auto core = coreOn(devices);
    KovWindow window(*core);
    auto* main = dynamic_cast<MainComponent*>(window.getContentComponent());
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(waitForStartUp(*main, devices));
    const PanelControls panel(*main);
    // The window manager grants activation asynchronously, so the state is waited for rather than
    // read.
    ASSERT_TRUE(pumpUntil([&] { return window.isActiveWindow(); }));

    juce::DocumentWindow other("Other", juce::Colours::grey, 0, true);
    other.setBounds(0, 0, 200, 100);
    other.setVisible(true);
    other.toFront(true);
    // The window has to lose activation first; otherwise toFront() below would bring no change to
    // active, and so no rescan.
    ASSERT_TRUE(pumpUntil([&] { return !window.isActiveWindow(); }));
    devices.addInput("Keys");
    // Time for an unwanted update to show itself: the list must still have its one entry although
    // "Keys" is already there.
    pumpFor(50);
    EXPECT_EQ(panel.midiInBox.getNumItems(), 1);

    window.toFront(true);
    EXPECT_TRUE(pumpUntil([&] { return panel.midiInBox.getNumItems() == 2; }));
}

TEST(KovWindow, ZoomScalesOnlyTheNativeWindowAndStoresTheChoice)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display";
    // The steps below count from 100 % and read the stored zoom back, so no earlier choice may be
    // left over.
    TestSettings::useFreshStore();

    KovCore core(std::make_unique<JuceMidiDevices>(), KovCore::OscAtStart::whenConnectedAtQuit);
    KovWindow window(core);
    auto* main = dynamic_cast<MainComponent*>(window.getContentComponent());
    ASSERT_NE(main, nullptr);
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(display, nullptr);
    // 1010 is the window's height at 125 % (808 * 1.25), the largest size this test asks for.
    if (display->userArea.getHeight() < 1010 + 44)
        GTEST_SKIP() << "the screen is too small for 125 %";
    ASSERT_EQ(peer->getBounds().getHeight(), 808);

    // Each change: the native window at the step's size, everything logical as at 100 %.
    const auto expectZoomed = [&](int width, int height, int logicalHeight, const char* what)
    {
        // The peer's bounds are the scaled ones, rounded to whole pixels: at 110 %, 852 gives
        // 937.2, so 937, and 808 gives 888.8, so 889.
        EXPECT_EQ(peer->getBounds().getWidth(), width) << what;
        EXPECT_EQ(peer->getBounds().getHeight(), height) << what;
        EXPECT_EQ(window.getBounds().getWidth(), 852) << what;
        EXPECT_EQ(main->getBounds(), juce::Rectangle<int>(0, 0, 852, logicalHeight)) << what;
        EXPECT_EQ(main->kovClass->getPosition(), juce::Point<int>(5, 112)) << what;
        EXPECT_EQ(PanelControls(*main).layoutBox.getBounds(), juce::Rectangle<int>(85, 5, 200, 24))
            << what;
    };

    const auto ctrl = juce::ModifierKeys::commandModifier;
    // A key that is no zoom shortcut must be reported as unhandled, so that it can go on to other
    // handlers.
    EXPECT_FALSE(main->zoom->keyPressed(juce::KeyPress('a', ctrl, 'a'), nullptr));
    EXPECT_TRUE(main->zoom->keyPressed(juce::KeyPress('=', ctrl, '='), nullptr));
    expectZoomed(937, 889, 808, "Ctrl = to 110 %");
    EXPECT_EQ(AppSettings::readValue("zoom"), "110");

    // The ticks are set when the menu is made, so it is made after the zoom has changed. Comparing
    // the whole array also proves that no other item is ticked.
    auto menu = main->zoom->makeMenu();
    EXPECT_EQ(tickedItems(menu), juce::StringArray("110 %"));
    main->zoom->menuItemChosen(menuItem(menu, "125 %"));
    expectZoomed(1065, 1010, 808, "the menu's 125 %");
    EXPECT_EQ(AppSettings::readValue("zoom"), "125");

    // A layout change must keep the zoom: the logical height falls to 488 and the native one to
    // 488 * 1.25 = 610.
    PanelControls(*main).layoutBox.setSelectedId(2, juce::sendNotificationSync);
    expectZoomed(1065, 610, 488, "the small layout at 125 %");

    // One step down from 125 % is 110 %, where 488 gives 536.8, so 537.
    main->zoom->menuItemChosen(menuItem(main->zoom->makeMenu(), "Zoom Out"));
    expectZoomed(937, 537, 488, "the menu's Zoom Out to 110 %");

    EXPECT_TRUE(main->zoom->keyPressed(juce::KeyPress('0', ctrl, '0'), nullptr));
    expectZoomed(852, 488, 488, "Ctrl 0");
    // The zoom must not work through the desktop's global scale, which would affect the program's
    // other windows too.
    EXPECT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    EXPECT_EQ(AppSettings::readValue("zoom"), "100");
}
} // namespace
