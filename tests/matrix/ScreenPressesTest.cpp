/*
 * Replays scripted gestures on a ScreenPresses that sits on a HeldButtons, and checks which events
 * go out and which cells stay held. Each Case lists its steps, the expected events in order and
 * the cells held after the last step. run() plays the steps on fresh objects and records the
 * outcome, and expectCases() compares the two. The tests cover latching with Ctrl, drags, the
 * space bar, Enter, and releases forced by Esc, a smaller layout or the quit.
 */
#include "matrix/ScreenPresses.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

namespace
{
/** A button: its cell and the channel and key of its events. */
struct Button
{
    int x, y, channel, key;
};
using Event = std::tuple<int, int, int>; // channel, key, velocity
using Cell = std::pair<int, int>;

// In the grid the channel is the row and the key is the column, so cell (3, 2) is channel 2, key
// 3. The extra row uses channel 0 and key 96 + x, so x = 4 gives 100. The rows matter as well:
// gridB (9) and column17 (12) vanish in the small layout, while gridA (2), extraRow and shift (16)
// stay.
const Button gridA{ 3, 2, 2, 3 };
const Button gridB{ 5, 9, 9, 5 };
const Button column17{ 17, 12, 12, 80 };
const Button extraRow{ 4, 16, 0, 100 };
const Button shift{ 16, 16, 15, 96 };

// A release differs from its press only in the velocity, 0 instead of 127.
Event press(const Button& b)
{
    return { b.channel, b.key, 127 };
}

Event release(const Button& b)
{
    return { b.channel, b.key, 0 };
}

// The steps of a case: what the mouse, the space bar and the keys do.
struct Down
{
    Button button;
    bool ctrl = false;
};
// An empty button means that the pointer is over no button.
struct Drag
{
    std::optional<Button> button;
};
struct Up
{
    bool onAButton = true;
};
struct Space
{
    bool down;
};
struct EnterDown // on the keyboard cursor's button
{
    Button button;
    bool ctrl = false;
};
struct EnterUp
{
};
struct Esc
{
};
struct HideRowsFrom8 // the small layout: rows 8-15 hidden
{
};
struct Quit
{
};
using Step = std::variant<Down, Drag, Up, Space, EnterDown, EnterUp, Esc, HideRowsFrom8, Quit>;

Down ctrlDown(const Button& b)
{
    return { b, true };
}

struct Case
{
    const char* name;
    std::vector<Step> steps;
    std::vector<Event> events;
    std::set<Cell> held; // afterwards
};

// Latches only a button that is not latched yet; used a second time on the same button, it
// releases the latch.
std::vector<Step> latch(const Button& b)
{
    return { ctrlDown(b), Up{} };
}

// Takes the first list by value and appends to the copy, so a shared list such as ctrlEnter can be
// used in several cases.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Run
{
    std::vector<Event> events;
    std::set<Cell> held;
};

// Builds new objects on every call, so no latch or held button carries over between cases. The
// result is declared before the buttons because their callback keeps a reference to it.
Run run(const std::vector<Step>& steps)
{
    Run result;
    HeldButtons buttons(
        [&](HeldButtons::Cell cell, int velocity)
        {
            // The channel and key come from the cell through MatrixProtocol, not from the Button
            // constants, so the cases also check that mapping.
            const auto button = MatrixProtocol::buttonKey(cell);
            result.events.emplace_back(button.channel, button.key, velocity);
        },
        [] {});
    // The hide and quit steps act on the buttons directly, not through presses. Presses must
    // therefore cope when a button it holds has already been released, and send no second release.
    ScreenPresses presses(buttons);
    const auto cellOf = [](const Button& b) { return HeldButtons::Cell{ b.x, b.y }; };
    for (const auto& step : steps)
        std::visit(
            [&](const auto& s)
            {
                using T = std::decay_t<decltype(s)>;
                // The final else handles Quit, so a new step type needs its own branch before it,
                // or it would compile and release everything.
                if constexpr (std::is_same_v<T, Down>)
                    presses.mouseDown(cellOf(s.button), s.ctrl);
                else if constexpr (std::is_same_v<T, Drag>)
                    presses.mouseDrag(s.button ? std::optional(cellOf(*s.button)) : std::nullopt);
                else if constexpr (std::is_same_v<T, Up>)
                    presses.mouseUp(s.onAButton);
                else if constexpr (std::is_same_v<T, Space>)
                    presses.spaceBar(s.down);
                else if constexpr (std::is_same_v<T, EnterDown>)
                    presses.enterDown(cellOf(s.button), s.ctrl);
                else if constexpr (std::is_same_v<T, EnterUp>)
                    presses.enterUp();
                else if constexpr (std::is_same_v<T, Esc>)
                    presses.releaseLatched();
                else if constexpr (std::is_same_v<T, HideRowsFrom8>)
                    buttons.releaseWhere([](PressSource, HeldButtons::Cell cell)
                                         { return cell.y >= 8 && cell.y < 16; });
                else
                    buttons.releaseEverything();
            },
            step);

    // Covers columns 0 to 17 and rows 0 to 16, so a button held by mistake shows up too. The set
    // compares equal whatever order the cells were found in.
    for (int x = 0; x < 18; ++x)
        for (int y = 0; y < 17; ++y)
            if (buttons.isHeld(x, y))
                result.held.insert({ x, y });
    return result;
}

// Makes failure messages readable: a press of gridA becomes " (2,3,127)". The leading space lets
// the text follow straight after a colon or a word.
std::string describe(const std::vector<Event>& events)
{
    std::string text;
    for (const auto& [channel, key, velocity] : events)
        text += " (" + std::to_string(channel) + "," + std::to_string(key) + "," +
                std::to_string(velocity) + ")";
    return text.empty() ? " none" : text;
}

// EXPECT does not stop the loop, so one failing case leaves the later ones to run.
void expectCases(const std::vector<Case>& cases)
{
    for (const auto& c : cases)
    {
        const auto result = run(c.steps);
        EXPECT_EQ(result.events, c.events)
            << c.name << ":" << describe(result.events) << ", expected" << describe(c.events);
        EXPECT_EQ(result.held, c.held) << c.name;
    }
}

// The cells of the five buttons above, in the same order, for the held sets.
const Cell a{ 3, 2 }, b{ 5, 9 }, c17{ 17, 12 }, row{ 4, 16 }, s{ 16, 16 };

// Ctrl counts at the mouse press, not at the release. A click on a latched button, with or without
// Ctrl, sends its release and no new press. That gesture is then spent: after releasing gridA,
// dragging on to gridB presses nothing.
TEST(ScreenPresses, CtrlClickLatchesAndAClickOnALatchedButtonReleasesIt)
{
    expectCases({
        { "Ctrl + click: one press, nothing at the mouse release",
          latch(gridA),
          { press(gridA) },
          { a } },
        { "a second Ctrl + click: one release",
          latch(gridA) + latch(gridA),
          { press(gridA), release(gridA) },
          {} },
        { "a plain click on a latched button: one release, no second press",
          latch(gridA) + std::vector<Step>{ Down{ gridA }, Up{} },
          { press(gridA), release(gridA) },
          {} },
        { "the gesture that released a latch sends nothing more",
          latch(gridA) + std::vector<Step>{ Down{ gridA }, Drag{ gridB }, Drag{}, Up{} },
          { press(gridA), release(gridA) },
          {} },
        { "a Ctrl + click that moves within its button still latches",
          { ctrlDown(gridA), Drag{ gridA }, Up{} },
          { press(gridA) },
          { a } },
        { "Ctrl held only at the mouse release does not latch",
          { Down{ gridA }, Up{} },
          { press(gridA), release(gridA) },
          {} },
        { "a button is held while the mouse is down on it",
          { Down{ gridA } },
          { press(gridA) },
          { a } },
    });
}

// Leaving the first button turns a Ctrl + click into an ordinary drag, and coming back does not
// restore the latch: gridA, gridB, gridA sends three full press and release pairs. A drag over a
// latched button sends nothing for it, so gridB stays held while gridA and column17 each get their
// own pair.
TEST(ScreenPresses, CtrlDragLatchesNothing)
{
    expectCases({
        { "across two buttons",
          { ctrlDown(gridA), Drag{ gridB }, Drag{ column17 }, Up{} },
          { press(gridA), release(gridA), press(gridB), release(gridB), press(column17),
            release(column17) },
          {} },
        { "and back onto the first",
          { ctrlDown(gridA), Drag{ gridB }, Drag{ gridA }, Up{} },
          { press(gridA), release(gridA), press(gridB), release(gridB), press(gridA),
            release(gridA) },
          {} },
        { "off every button and back",
          { ctrlDown(gridA), Drag{}, Drag{ gridA }, Up{} },
          { press(gridA), release(gridA), press(gridA), release(gridA) },
          {} },
        { "a drag passes over a latched button without touching it",
          latch(gridB) + std::vector<Step>{ Down{ gridA }, Drag{ gridB }, Drag{ gridB },
                                            Drag{ column17 }, Up{} },
          { press(gridB), press(gridA), release(gridA), press(column17), release(column17) },
          { b } },
    });
}

// The latches are made in an order that is sorted neither by column (5, 16, 17, 4) nor by row (9,
// 16, 12, 16), so releasing in cell order would fail. Esc frees latches only; the layout change
// frees whatever is held in rows 8 to 15, and the quit frees everything. A mouse or space bar
// release that comes afterwards sends nothing.
TEST(ScreenPresses, SeveralLatchesOfEveryKindAreReleasedInPressOrder)
{
    const auto fourLatched = latch(gridB) + latch(shift) + latch(column17) + latch(extraRow);
    const std::vector<Event> fourPresses = { press(gridB), press(shift), press(column17),
                                             press(extraRow) };
    const auto then = [](std::vector<Event> events, const std::vector<Event>& more)
    {
        events.insert(events.end(), more.begin(), more.end());
        return events;
    };

    expectCases({
        { "Esc",
          fourLatched + std::vector<Step>{ Esc{} },
          then(fourPresses,
               { release(gridB), release(shift), release(column17), release(extraRow) }),
          {} },
        { "Esc leaves what the mouse and the space bar hold",
          latch(gridA) + std::vector<Step>{ Space{ true }, Down{ gridB }, Esc{} },
          { press(gridA), press(shift), press(gridB), release(gridA) },
          { b, s } },
        { "a layout that hides some releases those, in press order",
          latch(column17) + latch(gridA) + latch(gridB) + latch(extraRow) +
              std::vector<Step>{ HideRowsFrom8{} },
          { press(column17), press(gridA), press(gridB), press(extraRow), release(column17),
            release(gridB) },
          { a, row } },
        { "a layout that hides the mouse's button releases it",
          { Down{ gridB }, HideRowsFrom8{}, Drag{}, Up{} },
          { press(gridB), release(gridB) },
          {} },
        { "the quit releases everything, mouse and space bar included, in press order",
          latch(gridA) + std::vector<Step>{ Space{ true } } + latch(column17) +
              std::vector<Step>{ Down{ gridB }, Quit{}, Space{ false }, Up{} },
          { press(gridA), press(shift), press(column17), press(gridB), release(gridA),
            release(shift), release(column17), release(gridB) },
          {} },
    });
}

// The space bar and a plain click each send their own press and release, so Shift held by both
// gets two of each. A latch instead absorbs the space bar: neither its press nor its release is
// sent. Ctrl + click while the space bar is down takes over the existing press, so Shift stays
// held after the bar comes up.
TEST(ScreenPresses, SpaceBarAndALatchedShiftMakeOnePressAndOneRelease)
{
    expectCases({
        { "the space bar on its own",
          { Space{ true }, Space{ false } },
          { press(shift), release(shift) },
          {} },
        // As without latches: the mouse and the space bar are two hands on one button.
        { "a plain click on Shift while the space bar holds it",
          { Space{ true }, Down{ shift }, Up{}, Space{ false } },
          { press(shift), press(shift), release(shift), release(shift) },
          {} },
        { "the space bar sends nothing while Shift is latched",
          latch(shift) + std::vector<Step>{ Space{ true }, Space{ false } },
          { press(shift) },
          { s } },
        { "Esc while the space bar is down: the space bar's release sends nothing more",
          latch(shift) + std::vector<Step>{ Space{ true }, Esc{}, Space{ false } },
          { press(shift), release(shift) },
          {} },
        { "Ctrl + click on Shift held by the space bar keeps it held, pressed once",
          { Space{ true }, ctrlDown(shift), Up{}, Space{ false } },
          { press(shift) },
          { s } },
    });
}

// Enter follows the click rules but is a holder of its own, so the mouse can press and release
// gridB while Enter keeps gridA down. Latches made either way are the same kind: a click releases
// one made with Ctrl + Enter, and plain Enter releases one made with Ctrl + click.
TEST(ScreenPresses, EnterOnTheCursorsButtonPressesAsAClickDoes)
{
    // Ctrl is given only with the key going down; EnterUp has no such flag, and the latch must
    // outlast it.
    const std::vector<Step> ctrlEnter = { EnterDown{ gridA, true }, EnterUp{} };
    expectCases({
        { "Enter: the press while it is down, the release when it comes up",
          { EnterDown{ gridA } },
          { press(gridA) },
          { a } },
        { "and up", { EnterDown{ gridA }, EnterUp{} }, { press(gridA), release(gridA) }, {} },
        { "Enter holds its button while the mouse clicks another",
          { EnterDown{ gridA }, Down{ gridB }, Up{}, EnterUp{} },
          { press(gridA), press(gridB), release(gridB), release(gridA) },
          {} },
        { "Enter and the mouse on one button are two hands",
          { Down{ gridA }, EnterDown{ gridA }, Up{}, EnterUp{} },
          { press(gridA), press(gridA), release(gridA), release(gridA) },
          {} },
        { "Ctrl + Enter latches: nothing when Enter comes up", ctrlEnter, { press(gridA) }, { a } },
        { "a second Ctrl + Enter releases it",
          ctrlEnter + ctrlEnter,
          { press(gridA), release(gridA) },
          {} },
        { "plain Enter on a latched button: one release, no press",
          latch(gridA) + std::vector<Step>{ EnterDown{ gridA }, EnterUp{} },
          { press(gridA), release(gridA) },
          {} },
        { "a click on a button latched with Ctrl + Enter releases it",
          ctrlEnter + std::vector<Step>{ Down{ gridA }, Up{} },
          { press(gridA), release(gridA) },
          {} },
        { "Esc releases a Ctrl + Enter latch with the others, in press order",
          ctrlEnter + latch(column17) + std::vector<Step>{ Esc{} },
          { press(gridA), press(column17), release(gridA), release(column17) },
          {} },
        { "Esc leaves the button Enter holds",
          { EnterDown{ gridA }, Esc{} },
          { press(gridA) },
          { a } },
        { "Ctrl + Enter on Shift held by the space bar keeps it held, pressed once",
          { Space{ true }, EnterDown{ shift, true }, EnterUp{}, Space{ false } },
          { press(shift) },
          { s } },
        { "the space bar sends nothing while Shift is latched with Ctrl + Enter",
          { EnterDown{ shift, true }, EnterUp{}, Space{ true }, Space{ false } },
          { press(shift) },
          { s } },
        { "a layout that hides Enter's button releases it; Enter's release sends nothing",
          { EnterDown{ gridB }, HideRowsFrom8{}, EnterUp{} },
          { press(gridB), release(gridB) },
          {} },
        { "the quit releases the button Enter holds",
          { EnterDown{ extraRow }, Quit{}, EnterUp{} },
          { press(extraRow), release(extraRow) },
          {} },
    });
}
} // namespace
