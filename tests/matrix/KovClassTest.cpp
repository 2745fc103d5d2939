/*
 * Drives the matrix component with MIDI messages, mouse gestures, keys and pad events, and checks
 * what it shows, sends and tells assistive technology. The fixture supplies the engine and the
 * component; results are read from child bounds, snapshots, sent() and accessibility handlers.
 * expectedButton restates the button geometry apart from the component, and the checks of
 * pictures, rings and reading order rest on it. Sent events accumulate, so a test that looks at
 * one step clears them first. NamedView puts the component on the desktop, which its handlers
 * need.
 */
#include "matrix/KovButtonAccessibility.h"
#include "support/MatrixFixture.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

namespace
{
using View = MatrixFixture;
using Events = std::vector<std::vector<int>>;

// The event names kov as both its target and its origin, so the position is in kov's own
// coordinates. The press position equals the current one and the drag flag is false even for a
// drag, so where a gesture began is known to kov only from the mouseDown call before.
juce::MouseEvent mouseAt(KovClass& kov, int x, int y, juce::ModifierKeys mods = {})
{
    const auto position = juce::Point<float>((float) x, (float) y);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, &kov, &kov, juce::Time::getCurrentTime(),
                            position, juce::Time::getCurrentTime(), 1, false);
}

/** Where the button of cell (x, y) is shown, or an empty rectangle where it is hidden. */
juce::Rectangle<int> expectedButton(int x, int y, int rows)
{
    // The extra row starts 10 pixels below the grid: at y 650 with 16 rows, at 330 with 8.
    const int extraRowY = rows * 40 + 10;
    if (x < 16 && y < rows)
        return { 202 + 40 * x, 2 + 40 * y, 40, 40 };
    // Shift sits at the top of the extra row's strip, while the other buttons of that row are two
    // pixels lower.
    if (x == 16 && y == 16)
        return { 150, extraRowY, 40, 40 };
    if (x >= 16 && y < rows && x <= 17)
        return { x == 16 ? 150 : 100, 2 + 40 * y, 40, 40 };
    if (x < 16 && y == 16)
        return { 202 + 40 * x, extraRowY + 2, 40, 40 };
    // What is left has no button: (17, 16) and, with 8 rows, rows 8 to 15 of the grid and of both
    // extra columns. Callers tell a hidden cell by isEmpty.
    return {};
}

struct LabelView
{
    juce::String text;
    juce::Rectangle<int> bounds;
    juce::Colour colour;
    // Comparing y before x puts a row's name, at x 0, directly before its number, at x 75. The
    // layout test relies on this when it reads row i at indices 2 * i and 2 * i + 1.
    bool operator<(const LabelView& other) const
    {
        return std::make_pair(bounds.getY(), bounds.getX()) <
               std::make_pair(other.bounds.getY(), other.bounds.getX());
    }
};

/** The visible row labels, top to bottom, name before number. */
std::vector<LabelView> visibleLabels(KovClass& kov)
{
    std::vector<LabelView> labels;
    for (auto* child : kov.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child); label != nullptr && label->isVisible())
            labels.push_back({ label->getText(), label->getBounds(),
                               label->findColour(juce::Label::textColourId) });
    std::sort(labels.begin(), labels.end());
    return labels;
}

// A set makes the comparison independent of the order of the children, and tuples give it the
// ordering it needs. Two buttons with the same bounds would count as one.
std::set<std::tuple<int, int, int, int>> visibleButtonBounds(KovClass& kov)
{
    std::set<std::tuple<int, int, int, int>> bounds;
    for (auto* child : kov.getChildren())
        if (dynamic_cast<KovButton*>(child) != nullptr && child->isVisible())
        {
            const auto b = child->getBounds();
            bounds.insert({ b.getX(), b.getY(), b.getWidth(), b.getHeight() });
        }
    return bounds;
}

// Indexed by an LED's colour value: 0 is the unlit tile, and LedColours::green and LedColours::red
// are expected at 1 and 2.
const juce::Colour tileFills[] = { juce::Colour(66, 66, 66), juce::Colour(30, 253, 0),
                                   juce::Colour(248, 32, 27), juce::Colour(250, 255, 13) };

TEST_F(View, LayoutsGiveTheirGeometryAndLabels)
{
    // The height is that of the grid, the gap of 10 and the extra row's offset and buttons: 16 *
    // 40 + 10 + 2 + 40 = 692, and 372 for 8 rows. The text is case-sensitive: "16x8+x" gives the
    // large layout. A case without names leaves the row names unchecked.
    const struct
    {
        const char* layout;
        int rows, height;
        std::vector<const char*> names;
    } cases[] = {
        { "16x16+X",
          16,
          692,
          { "Start", "Stop", "Mute", "Solo", "", "", "", "", "", "", "303", "Keyboard", "Patterns",
            "Tracks", "Grid", "Alt", "Shift" } },
        { "16x8+X",
          8,
          372,
          { "Mute", "Solo", "UpperTrk", "Keyboard", "Patterns", "Tracks", "Grid", "Alt",
            "Shift" } },
        { "16x8+x", 16, 692, {} },
        { "", 16, 692, {} },
    };

    for (const auto& c : cases)
    {
        engine->setLayout(MatrixLayouts::fromText(c.layout));
        const juce::String name(c.layout);
        EXPECT_EQ(kov->getWidth(), 842) << name;
        EXPECT_EQ(kov->getHeight(), c.height) << name;

        // Every shown button where it belongs, and the hit test agrees with the picture.
        std::set<std::tuple<int, int, int, int>> expected;
        for (int x = 0; x < 18; ++x)
            for (int y = 0; y < 17; ++y)
                if (const auto b = expectedButton(x, y, c.rows); !b.isEmpty())
                {
                    expected.insert({ b.getX(), b.getY(), b.getWidth(), b.getHeight() });
                    // The centre is probed because picture and hit area do not coincide: the
                    // grid's first button is drawn from x 202 to 241, but its cell answers from
                    // 200 to 239.
                    const auto hit = kov->hitTest(b.getCentre());
                    EXPECT_TRUE(hit.hit && hit.x == x && hit.y == y)
                        << name << " cell " << x << "," << y << " hit " << hit.x << "," << hit.y;
                }
        EXPECT_EQ(visibleButtonBounds(*kov), expected) << name;

        const auto labels = visibleLabels(*kov);
        // Two labels for each grid row and two for the extra row: 34 for 16 rows, 18 for 8. The
        // check must stop the test on a mismatch, since the loop below indexes the vector by these
        // counts.
        ASSERT_EQ(labels.size(), (size_t) (c.rows + 1) * 2) << name;
        for (int i = 0; i <= c.rows; ++i)
        {
            const int y = i < c.rows ? 40 * i : c.rows * 40 + 10;
            const auto& rowName = labels[(size_t) i * 2];
            const auto& rowNumber = labels[(size_t) i * 2 + 1];
            EXPECT_EQ(rowName.bounds, juce::Rectangle<int>(0, y, 75, 40)) << name << " row " << i;
            EXPECT_EQ(rowNumber.bounds, juce::Rectangle<int>(75, y, 25, 40))
                << name << " row " << i;
            EXPECT_EQ(rowName.colour, juce::Colour(0xffff0000));
            EXPECT_EQ(rowNumber.colour, juce::Colour(0xff008000));
            // The extra row keeps its number label, visible but without text, so the pairing of
            // labels holds for the last row too.
            EXPECT_EQ(rowNumber.text, i < c.rows ? juce::String(i + 1) : juce::String())
                << name << " row " << i;
            if (!c.names.empty())
            {
                EXPECT_EQ(rowName.text, c.names[(size_t) i]) << name << " row " << i;
            }
        }
    }
}

TEST_F(View, LitLedsShowTheirTilesAtTheirCells)
{
    // Corner cells and both extra columns are included so that a mix-up of x and y or of the
    // column order shows. The last entry sets colour 0 and must show the unlit tile.
    const struct
    {
        int x, y;
        LedColour colour;
    } lit[] = { { 0, 0, 1 },  { 15, 15, 2 }, { 16, 3, 3 },  { 17, 15, 1 },
                { 0, 16, 2 }, { 15, 16, 3 }, { 16, 16, 1 }, { 7, 9, 0 } };
    for (const auto& led : lit)
        light(*engine, led.x, led.y, led.colour);

    const auto image = kov->createComponentSnapshot(kov->getLocalBounds());
    for (const auto& led : lit)
    {
        const auto centre = expectedButton(led.x, led.y, 16).getCentre();
        EXPECT_EQ(image.getPixelAt(centre.x, centre.y), tileFills[led.colour])
            << "cell " << led.x << "," << led.y;
    }
}

TEST_F(View, HiddenRowKeepsItsLedAndShowsItAgain)
{
    engine->setLayout(MatrixLayout::small);
    // The low half of the status byte is the row and the key is the column: 0x9C with key 3 is
    // cell (3, 12). Velocity 0x40 gives colour 2 here.
    process({ 0x9C, 0x03, 0x40 }); // row 12, hidden in this layout
    EXPECT_EQ(engine->getLed(3, 12), 2);
    // The point is where the large layout would show the cell, about (342, 502), and so lies below
    // the small layout's height of 372.
    EXPECT_FALSE(kov->hitTest(expectedButton(3, 12, 16).getCentre()).hit);

    engine->setLayout(MatrixLayout::large);
    const auto centre = expectedButton(3, 12, 16).getCentre();
    EXPECT_EQ(kov->createComponentSnapshot(kov->getLocalBounds()).getPixelAt(centre.x, centre.y),
              tileFills[2]);
}

TEST_F(View, LedRepaintsOnlyWhenItsColourChanges)
{
    // A button's repaint reaches its parent's cached image with the button's bounds.
    std::vector<juce::Rectangle<int>> repainted;
    // Stands in for kov's image cache and draws nothing; it just notes which areas are asked to be
    // repainted.
    struct RepaintRecorder : juce::CachedComponentImage
    {
        std::vector<juce::Rectangle<int>>& areas;
        explicit RepaintRecorder(std::vector<juce::Rectangle<int>>& a)
            : areas(a)
        {
        }
        void paint(juce::Graphics&) override {}
        // A repaint of the whole component is noted as an empty rectangle. It equals no expected
        // area, so it fails the comparison instead of going unseen.
        bool invalidateAll() override { return areas.push_back({}), true; }
        bool invalidate(const juce::Rectangle<int>& area) override
        {
            return areas.push_back(area), true;
        }
        void releaseResources() override {}
    };
    // The component takes ownership of the recorder, which is why it is not deleted here.
    kov->setCachedComponentImage(new RepaintRecorder(repainted));
    repainted.clear(); // installing it repaints once

    // The first message lights the LED, the second repeats the same colour and the third turns it
    // off, so two repaints are expected from three messages.
    process({ 0x93, 5, 64 });
    process({ 0x93, 5, 64 });
    process({ 0x93, 5, 0 });
    const juce::Rectangle<int> button(202 + 5 * 40, 2 + 3 * 40, 40, 40);
    EXPECT_EQ(repainted, (std::vector<juce::Rectangle<int>>{ button, button }));
    // The recorder refers to the local vector, so it has to be gone before the vector is: kov
    // belongs to the fixture and outlives this function.
    kov->setCachedComponentImage(nullptr);
}

TEST_F(View, HitTestFindsCellsAtAreaEdges)
{
    // The points sit on the first and last pixel of an area or just outside it. Channel and key
    // follow from the cell: in the grid they are row and column; columns 16 and 17 use keys 64 and
    // 80 on the row's channel; the extra row uses channel 0 and keys from 96, so its column 15 has
    // key 111. Shift is key 96 on channel 15.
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
        // For a miss the remaining fields are not compared, so the test leaves open what they
        // hold.
        if (c.hit)
        {
            EXPECT_EQ(hit.x, c.x) << c.px << "," << c.py;
            EXPECT_EQ(hit.y, c.y) << c.px << "," << c.py;
            EXPECT_EQ(hit.channel, c.channel) << c.px << "," << c.py;
            EXPECT_EQ(hit.key, c.key) << c.px << "," << c.py;
        }
    }
}

TEST_F(View, MouseGesturesSendPressAndReleaseEvents)
{
    enum Kind
    {
        down,
        drag,
        up
    };
    // An event is a status byte of 0x90 plus the channel, then the key and the velocity: 127 for a
    // press, 0 for a release. In the first drag (120, 85) is column 17 in row 2, hence 0x92 with
    // key 80. The button left behind must be released before the next one is pressed.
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
        // A release outside every area leaves the button registered: a new press in its column
        // or in its row sends nothing, one elsewhere does.
        { "press again while a button is registered",
          { { down, 205, 5 },
            { up, 140, 10 },
            { down, 205, 45 },
            { down, 245, 5 },
            { down, 245, 45 },
            { up, 245, 45 } },
          { { 0x90, 0, 127 }, { 0x91, 1, 127 }, { 0x91, 1, 0 } } },
    };

    for (const auto& c : cases)
    {
        // One component serves the whole table, so a button still registered after one gesture
        // would affect the next; just the record of sent events is cleared.
        output.clearSent();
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

        // Every gesture ends idle: a click on the last grid cell sends its press and release.
        output.clearSent();
        // The point (835, 635) lies in cell (15, 15), so the expected events carry channel 15, as
        // 0x9F, and key 15.
        kov->mouseDown(mouseAt(*kov, 835, 635));
        kov->mouseUp(mouseAt(*kov, 835, 635));
        EXPECT_EQ(sent(), (Events{ { 0x9F, 15, 127 }, { 0x9F, 15, 0 } })) << c.name;
    }
    EXPECT_TRUE(leds.sets.empty()) << "mouse gestures light nothing";
}

TEST_F(View, SpaceBarKeyPressIsUsedOnlyForSpace)
{
    // Returning true uses the key up so that it is not passed on. The key press itself sends no
    // event, as the last check shows.
    EXPECT_TRUE(kov->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey), kov.get()));
    EXPECT_FALSE(kov->keyPressed(juce::KeyPress('a'), kov.get()));
    EXPECT_TRUE(sent().empty());
}

const auto ctrl = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);

void click(KovClass& kov, juce::Point<int> p, juce::ModifierKeys mods = {})
{
    kov.mouseDown(mouseAt(kov, p.x, p.y, mods));
    kov.mouseUp(mouseAt(kov, p.x, p.y, mods));
}

TEST_F(View, CtrlClickLatchesUntilEscOrALayoutThatHidesIt)
{
    // Both points are taken from the large layout. Cell (1, 1) is shown in the small layout too,
    // while row 12 is hidden there, so the change of layout separates the two.
    const auto upper = expectedButton(1, 1, 16).getCentre();
    const auto lower = expectedButton(2, 12, 16).getCentre();
    click(*kov, upper, ctrl);
    click(*kov, lower, ctrl);
    // Releasing the mouse sends nothing for a Ctrl-click: there are two presses, (1, 1) as 0x91
    // with key 1 and (2, 12) as 0x9C with key 2, and no event with velocity 0.
    EXPECT_EQ(sent(), (Events{ { 0x91, 1, 127 }, { 0x9C, 2, 127 } }));

    output.clearSent();
    engine->setLayout(MatrixLayout::small);
    EXPECT_EQ(sent(), (Events{ { 0x9C, 2, 0 } })) << "only the hidden button is released";

    output.clearSent();
    EXPECT_TRUE(kov->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey), kov.get()));
    EXPECT_EQ(sent(), (Events{ { 0x91, 1, 0 } }));

    // Esc, a change of layout and releaseEverything can each release a latched button. A second
    // release for one already let go would show up here.
    output.clearSent();
    kov->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey), kov.get());
    engine->setLayout(MatrixLayout::large);
    engine->getHeldButtons().releaseEverything();
    EXPECT_TRUE(sent().empty()) << "nothing is held any more";
}

/** Whether the button of a cell shows the held ring (probed on all four sides) around its
    fill (probed in the middle). */
bool showsRing(const juce::Image& image, int x, int y, juce::Colour fill)
{
    // The geometry is that of 16 rows, so the snapshot has to be taken in the large layout.
    const auto b = expectedButton(x, y, 16);
    const auto at = [&](int dx, int dy) { return image.getPixelAt(b.getX() + dx, b.getY() + dy); };
    const auto ring = KovButton::ringColour;
    // The ring covers offsets 4 and 5 from the left and top and 34 and 35 at the far sides. The
    // probes hit its outer pixel left and right and its inner pixel above and below. Offset 3 must
    // still be the frame and offset 6 the fill, which fixes the width at two pixels.
    return at(4, 20) == ring && at(35, 20) == ring && at(20, 5) == ring && at(20, 34) == ring &&
           at(20, 20) == fill && at(3, 20) != ring && at(6, 20) == fill;
}

juce::Image snapshot(KovClass& kov)
{
    return kov.createComponentSnapshot(kov.getLocalBounds());
}

TEST_F(View, HeldButtonsShowARingAndNothingHeldLooksAsBefore)
{
    light(*engine, 1, 1, LedColours::green);
    light(*engine, 16, 16, LedColours::red);
    // Taken with the LEDs already lit, so that the final comparison differs by nothing but what
    // holding a button changed.
    const auto before = snapshot(*kov);

    const auto upper = expectedButton(1, 1, 16).getCentre();
    kov->mouseDown(mouseAt(*kov, upper.x, upper.y, ctrl));
    EXPECT_TRUE(showsRing(snapshot(*kov), 1, 1, tileFills[1])) << "held by the mouse";
    kov->mouseUp(mouseAt(*kov, upper.x, upper.y, ctrl));
    const auto latched = snapshot(*kov);
    EXPECT_TRUE(showsRing(latched, 1, 1, tileFills[1])) << "latched";
    EXPECT_FALSE(showsRing(latched, 16, 16, tileFills[2]));

    kov->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey), kov.get());
    const auto after = snapshot(*kov);
    // The sizes must agree before the pixels are compared one by one.
    ASSERT_EQ(after.getBounds(), before.getBounds());
    for (int x = 0; x < after.getWidth(); ++x)
        for (int y = 0; y < after.getHeight(); ++y)
            ASSERT_EQ(after.getPixelAt(x, y), before.getPixelAt(x, y))
                << "nothing held, yet " << x << "," << y << " differs";
}

// Pads report on their devices' MIDI input threads; the ring follows on the message thread.
TEST_F(View, ConcurrencyPadPressShowsTheRingWhileThePadIsDown)
{
    // One thread reports both pads and is joined before the function returns. This fixes the order
    // of the sent events and ensures the presses are reported before the releases, while the
    // reports still come from outside the message thread.
    const auto padEvents = [this](int velocity)
    {
        std::thread pads(
            [this, velocity]
            {
                engine->padEvent(2, 7, 80, velocity); // extra column 17, row 7
                engine->padEvent(0, 0, 96, velocity); // extra row, column 0
            });
        pads.join();
    };

    padEvents(100);
    // A new snapshot is taken on each try, because the ring appears only once the message loop has
    // run.
    EXPECT_TRUE(pumpUntil(
        [this]
        {
            const auto image = snapshot(*kov);
            return showsRing(image, 17, 7, tileFills[0]) && showsRing(image, 0, 16, tileFills[0]);
        }));
    // The key alone does not name a cell: 96 on channel 0 is column 0 of the extra row, on channel
    // 15 it is Shift.
    EXPECT_FALSE(showsRing(snapshot(*kov), 16, 16, tileFills[0])) << "Shift shares key 96";

    padEvents(0);
    EXPECT_TRUE(pumpUntil(
        [this]
        {
            const auto image = snapshot(*kov);
            return !showsRing(image, 17, 7, tileFills[0]) && !showsRing(image, 0, 16, tileFills[0]);
        }));
    // A pad's own velocity of 100 is passed on, where a mouse press sends 127.
    EXPECT_EQ(sent(),
              (Events{ { 0x97, 80, 100 }, { 0x90, 96, 100 }, { 0x97, 80, 0 }, { 0x90, 96, 0 } }));
}

/** The cells of the shown buttons in the order people read them on the screen: row by row,
    left to right (extra column 17, extra column 16, the grid), then Shift and the extra row
    (whose buttons sit two pixels lower). */
std::vector<std::pair<int, int>> readingOrder(int rows)
{
    // With 16 rows this gives 16 * 18 + 17 = 305 cells, with 8 rows 161.
    std::vector<std::pair<int, int>> cells;
    for (int y = 0; y < rows; ++y)
        for (int x : { 17, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 })
            cells.emplace_back(x, y);
    cells.emplace_back(16, 16);
    for (int x = 0; x < 16; ++x)
        cells.emplace_back(x, 16);
    return cells;
}

/** The cell of a button shown at bounds, by where the layout shows each. */
std::pair<int, int> cellShownAt(juce::Rectangle<int> bounds, int rows)
{
    // Hidden cells share the same empty rectangle, so they are ruled out first; otherwise a
    // component with empty bounds would be taken for one of them.
    for (int x = 0; x < 18; ++x)
        for (int y = 0; y < 17; ++y)
            if (!expectedButton(x, y, rows).isEmpty() && expectedButton(x, y, rows) == bounds)
                return { x, y };
    // A component that is no shown button, such as a row label, ends here, and the pair matches no
    // cell in readingOrder.
    return { -1, -1 };
}

class NamedView : public View
{
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp before the fixture is built, and the test body is then not run, so
        // matrix is not used while null.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display";
        View::SetUp();
        // The class library hands out a component's handler once it is in a window; this one is
        // never mapped.
        kov->addToDesktop(0);
        matrix = kov->getAccessibilityHandler();
        ASSERT_NE(matrix, nullptr);
    }

    /** The handler of the button of cell (x, y), among the matrix's children. */
    juce::AccessibilityHandler* button(int x, int y, int rows = 16) const
    {
        // Buttons are found by where they are shown, so rows has to match the current layout. A
        // hidden cell gives null, which callers check before they use the handler.
        for (auto* child : matrix->getChildren())
            if (cellShownAt(child->getComponent().getBounds(), rows) == std::make_pair(x, y))
                return child;
        return nullptr;
    }

    juce::AccessibilityHandler* matrix = nullptr;
};

TEST_F(NamedView, EveryShownButtonIsNamedInReadingOrder)
{
    EXPECT_EQ(matrix->getRole(), juce::AccessibilityRole::group);
    EXPECT_EQ(matrix->getTitle(), "KOV matrix");

    for (const int rows : { 16, 8 })
    {
        engine->setLayout(rows == 8 ? MatrixLayout::small : MatrixLayout::large);
        std::vector<std::pair<int, int>> cells;
        for (auto* child : matrix->getChildren())
        {
            cells.push_back(cellShownAt(child->getComponent().getBounds(), rows));
            EXPECT_EQ(child->getRole(), juce::AccessibilityRole::button);
            EXPECT_FALSE(child->getTitle().isEmpty());
        }
        // Comparing the complete list checks order and number at once: an extra child, a missing
        // button or a swapped pair would each fail.
        EXPECT_EQ(cells, readingOrder(rows)) << rows << " rows: the row labels are not read";
    }

    // The loop ends in the small layout, but the titles include row 16 and button() assumes 16
    // rows by default.
    engine->setLayout(MatrixLayout::large);
    // Rows and grid columns are counted from one in titles, so cell (4, 2) is "row 3, column 5".
    // The extra columns keep their cell numbers, 16 and 17.
    const struct
    {
        int x, y;
        const char* title;
    } titles[] = {
        { 4, 2, "row 3, column 5" },           { 0, 0, "row 1, column 1" },
        { 15, 15, "row 16, column 16" },       { 16, 1, "extra column 16, row 2" },
        { 17, 15, "extra column 17, row 16" }, { 1, 16, "extra row, column 2" },
        { 15, 16, "extra row, column 16" },    { 16, 16, "Shift" },
    };
    for (const auto& t : titles)
    {
        auto* handler = button(t.x, t.y);
        ASSERT_NE(handler, nullptr) << t.title;
        EXPECT_EQ(handler->getTitle(), t.title);
        EXPECT_EQ(KovButtonAccessibility::titleOf({ t.x, t.y }), t.title);
    }
}

TEST_F(NamedView, AButtonsValueIsItsLedAndItIsCheckedWhileHeld)
{
    light(*engine, 4, 2, LedColours::red);
    light(*engine, 16, 16, LedColours::yellow);
    light(*engine, 17, 3, LedColours::green);
    // The cell (5, 2) was not lit and stands for the unlit case.
    const struct
    {
        int x, y;
        const char* value;
    } values[] = { { 4, 2, "red" }, { 16, 16, "yellow" }, { 17, 3, "green" }, { 5, 2, "off" } };
    for (const auto& v : values)
    {
        auto* handler = button(v.x, v.y);
        ASSERT_NE(handler, nullptr);
        ASSERT_NE(handler->getValueInterface(), nullptr);
        EXPECT_EQ(handler->getValueInterface()->getCurrentValueAsString(), v.value)
            << v.x << "," << v.y;
        EXPECT_TRUE(handler->getValueInterface()->isReadOnly());
    }

    auto* shift = button(16, 16);
    EXPECT_TRUE(shift->getCurrentState().isCheckable());
    EXPECT_FALSE(shift->getCurrentState().isChecked());
    // The state is asked for anew after each change, through the same handler. Two different
    // sources hold one button each, and releaseEverything must clear both.
    engine->getHeldButtons().press(PressSource::latch(), { 16, 16 });
    EXPECT_TRUE(shift->getCurrentState().isChecked()) << "latched";
    engine->getHeldButtons().press(PressSource::keyboard(), { 4, 2 });
    EXPECT_TRUE(button(4, 2)->getCurrentState().isChecked()) << "held by Enter";
    engine->getHeldButtons().releaseEverything();
    EXPECT_FALSE(shift->getCurrentState().isChecked());
    EXPECT_FALSE(button(4, 2)->getCurrentState().isChecked());
}

TEST_F(NamedView, TheCursorsButtonIsTheOneAssistiveTechnologyReads)
{
    // Passing kov as the origin makes the key count as the matrix's own; the end of the test
    // passes another component.
    const auto key = [this](int code) { return kov->keyPressed(juce::KeyPress(code), kov.get()); };
    EXPECT_TRUE(key(juce::KeyPress::rightKey)); // shows the cursor on (0, 0)
    EXPECT_TRUE(button(0, 0)->hasFocus(false));
    // The cursor goes from (0, 0) to (1, 0), then to the bottom of that column, (1, 16).
    EXPECT_TRUE(key(juce::KeyPress::rightKey));
    EXPECT_TRUE(key(juce::KeyPress::pageDownKey));
    EXPECT_TRUE(button(1, 16)->hasFocus(false));
    EXPECT_FALSE(button(0, 0)->hasFocus(false));
    // With true, focus on a child counts as well: the matrix reports focus because one of its
    // buttons has it.
    EXPECT_TRUE(matrix->hasFocus(true));
    EXPECT_TRUE(key(juce::KeyPress::homeKey));
    EXPECT_TRUE(button(16, 16)->hasFocus(false)) << "the extra row starts with Shift";
    EXPECT_TRUE(sent().empty()) << "moving the cursor presses nothing";

    // Keys that reach the matrix from the panel's controls move nothing.
    juce::Component panel;
    // The return value of false leaves the key to others, and the cursor must still be on Shift
    // afterwards.
    EXPECT_FALSE(kov->keyPressed(juce::KeyPress(juce::KeyPress::leftKey), &panel));
    EXPECT_FALSE(kov->keyPressed(juce::KeyPress(juce::KeyPress::returnKey), &panel));
    EXPECT_TRUE(button(16, 16)->hasFocus(false));
}
} // namespace
