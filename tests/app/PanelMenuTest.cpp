/*
 * Checks the panel's popup menu and the wording of the About box. One test builds a menu from a
 * zoom controller and two added actions, compares it with the zoom controller's own menu, then
 * passes ids to itemChosen and watches two counters, the stored zoom and the open windows. The
 * other searches the About text for expected phrases. Both start from a fresh settings store,
 * which their assertions read.
 */
#include "app/PanelMenu.h"
#include "app/AboutBox.h"
#include "app/ZoomController.h"
#include "settings/AppSettings.h"
#include "support/MessagePump.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** The menu's items as "id text", in order. */
juce::StringArray itemsOf(const juce::PopupMenu& menu)
{
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (!it.getItem().isSeparator && !it.getItem().isSectionHeader)
            items.add(juce::String(it.getItem().itemID) + " " + it.getItem().text);
    return items;
}

// Matches by window name among JUCE's top-level windows; nullptr means no box is open, so the test
// can poll it while pumping messages.
juce::AlertWindow* aboutBox()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* alert =
                dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (alert->getName() == AboutBox::title)
                return alert;
    return nullptr;
}

TEST(PanelMenu, TheZoomItemsThenAboutThenWhatIsAddedWithItsHints)
{
    TestSettings::useFreshStore();
    // Declared before the objects they are passed to, so panel and extCtrl are destroyed after
    // them.
    juce::Component panel;
    juce::DocumentWindow extCtrl("External Controller", juce::Colours::grey, 0, false);
    WindowPlacement placement(panel, extCtrl, [] {});
    ZoomController zoom(placement);
    PanelMenu menu(panel, zoom);
    int rescans = 0, quits = 0;
    menu.add("Rescan MIDI devices", [&rescans] { ++rescans; });
    menu.addSeparator();
    menu.add(
        "Quit", [&quits] { ++quits; }, "Ctrl + Q");

    const auto made = menu.make();
    const auto items = itemsOf(made);
    const auto zoomItems = itemsOf(zoom.makeMenu());
    // Three more: About, Rescan and Quit; itemsOf leaves the separator out.
    ASSERT_EQ(items.size(), zoomItems.size() + 3);
    for (int i = 0; i < zoomItems.size(); ++i)
        EXPECT_EQ(items[i], zoomItems[i]);
    EXPECT_EQ(items[zoomItems.size()], "1000 About KOV");
    EXPECT_EQ(items[zoomItems.size() + 1], "1001 Rescan MIDI devices");
    // The separator uses up an id: Rescan has 1001, the separator 1002, Quit 1003.
    EXPECT_EQ(items[zoomItems.size() + 2], "1003 Quit");
    // The last two entries: the separator, then "Quit" with its key.
    std::vector<juce::PopupMenu::Item> all;
    for (juce::PopupMenu::MenuItemIterator it(made); it.next();)
        all.push_back(it.getItem());
    ASSERT_GE(all.size(), 2u);
    EXPECT_TRUE(all[all.size() - 2].isSeparator);
    EXPECT_EQ(all.back().shortcutKeyDescription, "Ctrl + Q");
    EXPECT_TRUE(all[all.size() - 3].shortcutKeyDescription.isEmpty());

    menu.itemChosen(1001);
    EXPECT_EQ(rescans, 1);
    menu.itemChosen(1003);
    EXPECT_EQ(quits, 1);
    menu.itemChosen(125);
    EXPECT_EQ(AppSettings::readValue("zoom"), "125") << "a zoom item goes to the zoom";
    // Neither 0 (JUCE's result for a dismissed menu), the separator's 1002 nor 1004, one past
    // Quit, may run an action.
    menu.itemChosen(0);
    menu.itemChosen(1002);
    menu.itemChosen(1004);
    EXPECT_EQ(rescans, 1);
    EXPECT_EQ(quits, 1);

    // Placed last because the skip leaves the test here; the checks above need no display.
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "the About box needs an X display";
    menu.itemChosen(1000);
    ASSERT_TRUE(pumpUntil([] { return aboutBox() != nullptr; }));
    delete aboutBox();
}

TEST(PanelMenu, TheAboutTextNamesVersionLicenceSettingsFileAndDocumentation)
{
    const auto root = TestSettings::useFreshStore();
    const auto text = AboutBox::text();
    const auto* settings = AppSettings::getSettingsFile();
    // Stops here on null, as the phrases below dereference the file.
    ASSERT_NE(settings, nullptr);
    for (const auto& mention :
         { juce::String("KOV ") + JUCE_APPLICATION_VERSION_STRING, juce::String("GPL-3.0"),
           "Settings file: " + settings->getFile().getFullPathName(),
           juce::String(KOV_DOC_DIR) + "/README.md", juce::String("man kov") })
        EXPECT_TRUE(text.contains(mention)) << mention << " in\n" << text;
    EXPECT_TRUE(settings->getFile().isAChildOf(root));
}
} // namespace
