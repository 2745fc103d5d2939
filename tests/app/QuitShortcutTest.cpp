/*
 * Feeds a table of key presses to QuitShortcut and expects isShortcut and keyPressed to give the
 * same answer for each row.
 */
#include "app/QuitShortcut.h"

#include <gtest/gtest.h>

namespace
{
TEST(QuitShortcut, CtrlQAloneQuitsAndEveryOtherKeyIsLeftAlone)
{
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;
    const struct
    {
        juce::KeyPress key;
        bool quits;
        const char* what;
    } cases[] = {
        { { 'q', ctrl, 'q' }, true, "Ctrl q" },
        { { 'Q', ctrl, 'q' }, true, "Ctrl Q, as Linux reports it" },
        { { 'q', {}, 'q' }, false, "q alone" },
        { { 'Q', ctrl | shift, 'Q' }, false, "Ctrl Shift Q" },
        { { 'q', ctrl | alt, 'q' }, false, "Ctrl Alt q" },
        { { 'w', ctrl, 'w' }, false, "Ctrl w" },
        { { 'm', ctrl, 'm' }, false, "Ctrl m, the Monitor's" },
    };
    for (const auto& c : cases)
    {
        // Counter and shortcut are new for each row, so the expected count stays 0 or 1:
        // isShortcut must not run the callback, and keyPressed must run it once before it returns.
        int quits = 0;
        QuitShortcut shortcut([&quits] { ++quits; });
        EXPECT_EQ(QuitShortcut::isShortcut(c.key), c.quits) << c.what;
        EXPECT_EQ(shortcut.keyPressed(c.key, nullptr), c.quits) << c.what << ": key taken";
        EXPECT_EQ(quits, c.quits ? 1 : 0) << c.what;
    }
}
} // namespace
