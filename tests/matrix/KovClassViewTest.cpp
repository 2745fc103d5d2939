/*
 * Calls the view's handlers directly and checks what it shows and sends. The layout tests compare
 * child positions, sizes and labels with values worked out from 40-pixel cells. The mouse and key
 * tests compare the messages from sent(): a status byte of 0x90 plus the channel, a key, then 127
 * for a press or 0 for a release. A space bar release is sent later than the key change, so those
 * tests pump the message loop.
 */
#include "support/MatrixFixture.h"

namespace
{
using View = MatrixFixture;
using Events = std::vector<std::vector<int>>;

// The view is both event component and originator, so x and y are in its own coordinates. The
// empty modifiers mean no Ctrl.
juce::MouseEvent mouseAt(KovClass& kov, int x, int y)
{
    const auto position = juce::Point<float>((float) x, (float) y);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, {}, 1.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, &kov, &kov, juce::Time::getCurrentTime(),
                            position, juce::Time::getCurrentTime(), 1, false);
}

// With 16 rows the grid is 16 * 40 = 640 high, the extra row starts at 650 and the view ends at
// 692; 8 rows give 320, 330 and 372. The name with a lower-case x follows an 8-row case, so
// keeping the current layout instead of going to 16 rows would fail.
TEST_F(View, LayoutsGiveTheirGeometryAndLabels)
{
    const struct
    {
        const char* layout;
        int rows, height, extraRowY;
        std::vector<const char*> names;
    } cases[] = {
        { "16x16+X",
          16,
          692,
          650,
          { "Start", "Stop", "Mute", "Solo", "", "", "", "", "", "", "303", "Keyboard", "Patterns",
            "Tracks", "Grid", "Alt", "Shift" } },
        { "16x8+X",
          8,
          372,
          330,
          { "Mute", "Solo", "UpperTrk", "Keyboard", "Patterns", "Tracks", "Grid", "Alt",
            "Shift" } },
        { "16x8+x", 16, 692, 650, {} },
        { "", 16, 692, 650, {} },
    };

    for (const auto& c : cases)
    {
        kov->setLayout(c.layout);
        const juce::String name(c.layout);
        EXPECT_EQ(kov->numRows, c.rows) << name;
        EXPECT_EQ(kov->getWidth(), 842) << name;
        EXPECT_EQ(kov->getHeight(), c.height) << name;
        EXPECT_EQ(kov->extraRowArea, juce::Rectangle<int>(200, c.extraRowY, 640, 40)) << name;
        EXPECT_EQ(kov->gridArea, juce::Rectangle<int>(200, 0, 640, c.rows * 40)) << name;

        for (int x = 0; x < 18; ++x)
            for (int y = 0; y < 17; ++y)
            {
                const auto& button = *kov->buttons[(size_t) x][(size_t) y];
                // Stays empty where no button may show: rows 8 to 15 in the small layout, and cell
                // (17, 16) in both. Button (3, 2) is expected at (202 + 120, 2 + 80) = (322, 82).
                juce::Rectangle<int> expected;
                if (x < 16 && y < c.rows)
                    expected = { 202 + 40 * x, 2 + 40 * y, 40, 40 };
                else if (x == 16 && y == 16)
                    expected = { 150, c.extraRowY, 40, 40 };
                else if (x >= 16 && y < c.rows)
                    expected = { x == 16 ? 150 : 100, 2 + 40 * y, 40, 40 };
                else if (x < 16 && y == 16)
                    expected = { 202 + 40 * x, c.extraRowY + 2, 40, 40 };

                EXPECT_EQ(button.isVisible(), !expected.isEmpty()) << name << " " << x << "," << y;
                if (!expected.isEmpty())
                {
                    EXPECT_EQ(button.getBounds(), expected) << name << " " << x << "," << y;
                }
            }

        // The last name labels the extra row, so its index is the row count: with 8 rows, "Shift"
        // is label 8, at y = 330 and without a number.
        for (size_t i = 0; i < c.names.size(); ++i)
        {
            const auto& label = *kov->rowNameLabels[i];
            const int y = (int) i < c.rows ? 40 * (int) i : c.extraRowY;
            EXPECT_EQ(label.getText(), c.names[i]) << name << " row " << i;
            EXPECT_EQ(kov->rowNumberLabels[i]->getText(),
                      (int) i < c.rows ? juce::String((int) i + 1) : juce::String())
                << name << " row " << i;
            EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(0, y, 75, 40))
                << name << " row " << i;
            EXPECT_EQ(kov->rowNumberLabels[i]->getBounds(), juce::Rectangle<int>(75, y, 25, 40));
            EXPECT_TRUE(label.isVisible());
        }
        for (int i = c.rows + 1; i < 17; ++i)
            EXPECT_FALSE(kov->rowNameLabels[(size_t) i]->isVisible()) << name << " row " << i;
    }

    EXPECT_EQ(kov->rowNameLabels[0]->findColour(juce::Label::textColourId),
              juce::Colour(0xffff0000));
    EXPECT_EQ(kov->rowNumberLabels[0]->findColour(juce::Label::textColourId),
              juce::Colour(0xff008000));
}

TEST_F(View, HiddenRowKeepsItsLedAndMirrorsIt)
{
    kov->setLayout("16x8+X");
    // Status 0x9C carries channel 12, the row, and 0x03 is the column. The LED must be stored
    // while hidden, because the later layout change sends no new message for it.
    process({ 0x9C, 0x03, 0x40 }); // row 12, hidden in this layout
    EXPECT_EQ(kov->getLed(3, 12), 2);
    EXPECT_EQ(main->mirroredLeds.cell(3, 12).colour, 2);
    EXPECT_FALSE(kov->buttons[3][12]->isVisible());

    kov->setLayout("16x16+X");
    EXPECT_TRUE(kov->buttons[3][12]->isVisible());
    EXPECT_EQ(kov->getLed(3, 12), 2);
}

// No layout is set, so the points rely on the view starting with 16 rows. Left and top edges
// belong to an area, right and bottom edges do not: x = 839 gives column (839 - 200) / 40 = 15,
// while 840 misses. The grid takes hits from x = 200, though its buttons are drawn from 202.
TEST_F(View, HitTestFindsCellsAtAreaEdges)
{
    const struct
    {
        int px, py;
        bool hit;
        int x = -1, y = -1, channel = -1, key = -1;
    } cases[] = {
        { 200, 0, true, 0, 0, 0, 0 },
        { 239, 39, true, 0, 0, 0, 0 },
        { 839, 639, true, 15, 15, 15, 15 },
        { 840, 10, false },
        { 200, 640, false },
        { 140, 10, false },
        { 195, 10, false },
        { 120, 85, true, 17, 2, 2, 80 },
        { 160, 85, true, 16, 2, 2, 64 },
        { 100, 0, true, 17, 0, 0, 80 },
        { 99, 0, false },
        { 189, 639, true, 16, 15, 15, 64 },
        { 210, 655, true, 0, 16, 0, 96 },
        { 839, 689, true, 15, 16, 0, 111 },
        { 200, 649, false },
        { 200, 690, false },
        { 150, 650, true, 16, 16, 15, 96 },
        { 189, 689, true, 16, 16, 15, 96 },
        { 120, 660, false },
        { -1, 10, false },
        { 300, -1, false },
    };

    for (const auto& c : cases)
    {
        const auto hit = kov->hitTest(juce::Point<int>(c.px, c.py));
        EXPECT_EQ(hit.hit, c.hit) << c.px << "," << c.py;
        if (c.hit)
        {
            EXPECT_EQ(hit.x, c.x) << c.px << "," << c.py;
            EXPECT_EQ(hit.y, c.y) << c.px << "," << c.py;
            EXPECT_EQ(hit.channel, c.channel) << c.px << "," << c.py;
            EXPECT_EQ(hit.key, c.key) << c.px << "," << c.py;
        }
    }
}

// A drag onto another button releases the old one before pressing the new one. The final release
// belongs to the pressed button, not the one under the pointer: down at (205, 5), up at (805, 605)
// sends only key 0.
TEST_F(View, MouseGesturesSendPressAndReleaseEvents)
{
    enum Kind
    {
        down,
        drag,
        up
    };
    const struct
    {
        const char* name;
        std::vector<std::tuple<Kind, int, int>> gesture;
        Events events;
    } cases[] = {
        { "click", { { down, 200, 0 }, { up, 239, 39 } }, { { 0x90, 0, 127 }, { 0x90, 0, 0 } } },
        { "outside every area", { { down, 140, 10 }, { up, 140, 10 } }, {} },
        { "drag from column 17 to column 16",
          { { down, 120, 85 }, { drag, 160, 85 }, { up, 160, 85 } },
          { { 0x92, 80, 127 }, { 0x92, 80, 0 }, { 0x92, 64, 127 }, { 0x92, 64, 0 } } },
        { "drag within one button",
          { { down, 205, 5 }, { drag, 230, 30 }, { up, 235, 35 } },
          { { 0x90, 0, 127 }, { 0x90, 0, 0 } } },
        { "drag out of every area, release there",
          { { down, 205, 5 }, { drag, 195, 5 }, { drag, -3, -3 }, { up, 195, 5 } },
          { { 0x90, 0, 127 }, { 0x90, 0, 0 } } },
        { "drag back onto a button after leaving",
          { { down, 205, 5 }, { drag, 195, 5 }, { drag, 245, 5 }, { up, 245, 5 } },
          { { 0x90, 0, 127 }, { 0x90, 0, 0 }, { 0x90, 1, 127 }, { 0x90, 1, 0 } } },
        { "extra row and Shift",
          { { down, 210, 655 }, { drag, 150, 650 }, { up, 150, 650 } },
          { { 0x90, 96, 127 }, { 0x90, 96, 0 }, { 0x9F, 96, 127 }, { 0x9F, 96, 0 } } },
        { "release on another button",
          { { down, 205, 5 }, { up, 805, 605 } },
          { { 0x90, 0, 127 }, { 0x90, 0, 0 } } },
    };

    for (const auto& c : cases)
    {
        sequencerOut->clear();
        for (const auto& [kind, x, y] : c.gesture)
        {
            const auto event = mouseAt(*kov, x, y);
            if (kind == down)
                kov->mouseDown(event);
            else if (kind == drag)
                kov->mouseDrag(event);
            else
                kov->mouseUp(event);
        }
        EXPECT_EQ(sent(), c.events) << c.name;
        // The next case uses the same view, so a button left pressed would disturb its events.
        EXPECT_EQ(kov->pressedChannel, -1) << c.name;
    }
    EXPECT_EQ(main->mirroredLeds.totalSends(), 0) << "mouse gestures light nothing";
}

TEST_F(View, SpaceBarSendsOnePressAndOneReleaseThroughAutoRepeat)
{
    // Auto-repeat as X11 delivers it: release/press pairs while the key is held.
    kov->spaceBar.keyStateChanged(true);
    // Each release is followed by a press before the message loop runs, so it must be dropped:
    // five pairs leave the single press.
    for (int i = 0; i < 5; ++i)
    {
        kov->spaceBar.keyStateChanged(false);
        kov->spaceBar.keyStateChanged(true);
    }
    EXPECT_EQ(sent(), (Events{ { 0x9F, 96, 127 } }));

    kov->spaceBar.keyStateChanged(false);
    EXPECT_TRUE(pumpUntil([this] { return sent().size() == 2; }));
    EXPECT_EQ(sent(), (Events{ { 0x9F, 96, 127 }, { 0x9F, 96, 0 } }));

    // Catches a late second release left over from the earlier pairs.
    pumpFor(60);
    EXPECT_EQ(sent().size(), 2u) << "nothing more after the release";
    EXPECT_EQ(kov->getLed(16, 16), 0) << "the space bar lights nothing";
}

TEST_F(View, SpaceBarIsReleasedWhenTheWindowLosesTheFocus)
{
    kov->spaceBar.keyStateChanged(true);
    kov->globalFocusChanged(kov->rowNameLabels[0].get()); // still this window: held
    // Runs the check by hand, so a release caused by the focus change would show at once.
    kov->spaceBar.releaseIfStillUp();
    EXPECT_EQ(sent(), (Events{ { 0x9F, 96, 127 } }));

    // No key-up is reported here; losing the focus alone must bring the release.
    kov->globalFocusChanged(nullptr);
    EXPECT_TRUE(pumpUntil([this] { return sent().size() == 2; }));
    EXPECT_EQ(sent().back(), (std::vector<int>{ 0x9F, 96, 0 }));
}

// The result tells JUCE whether the key was consumed, so other keys must give false. Space is
// consumed but sends nothing here, since its events come from keyStateChanged.
TEST_F(View, SpaceBarKeyPressIsUsedOnlyForSpace)
{
    EXPECT_TRUE(kov->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey), kov));
    EXPECT_FALSE(kov->keyPressed(juce::KeyPress('a'), kov));
    EXPECT_TRUE(sent().empty());
}
} // namespace
