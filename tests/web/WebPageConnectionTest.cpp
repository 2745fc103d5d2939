/*
 * Drives a WebPageConnection from both sides: changes going out to a page, and presses and message
 * pieces coming in from it. For the outgoing side, a test alters a WebSurfaceState, reports the
 * changed cell, and then takes messages until none is left. The connection is given the state
 * again at each take, so a message shows the values of that moment. The incoming tests check the
 * order of held cells and the size limit on a message that arrives in pieces.
 */
#include "web/WebPageConnection.h"

#include "web/WebProtocol.h"

#include <gtest/gtest.h>

namespace
{
using Cell = WebPageConnection::Cell;
using State = WebSurfaceState;

// The state is written before the page is told. The page gets the coordinates without the colour,
// which it finds in the state when a message is taken.
void setLed(State& state, WebPageConnection& page, int x, int y, LedColour colour)
{
    state.leds[(size_t) State::cellIndex(x, y)] = colour;
    page.ledChanged(x, y);
}

// An empty string marks the end of the queue, so the loop stops at the first one. Afterwards the
// page has nothing waiting.
std::vector<std::string> drain(WebPageConnection& page, const State& state)
{
    std::vector<std::string> messages;
    for (auto message = page.takeNextMessage(state); !message.empty();
         message = page.takeNextMessage(state))
        messages.push_back(message);
    return messages;
}
} // namespace

TEST(WebPageConnection, StartsWithTheWholeStateThatCoversEveryChangeBeforeIt)
{
    State state;
    WebPageConnection page(1, "127.0.0.1");
    EXPECT_TRUE(page.hasPending());
    setLed(state, page, 3, 4, LedColours::red);
    page.layoutChanged();
    page.heldChanged(1, 1);

    // The three changes above came before the first take, so the whole state replaces them and no
    // separate leds, layout or held message follows.
    const auto messages = drain(page, state);
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(WebProtocol::stateMessage(state), messages[0]);
    EXPECT_FALSE(page.hasPending());
}

TEST(WebPageConnection, ChangesWaitPerCellAndGoOutInTheirLatestState)
{
    State state;
    WebPageConnection page(1, "127.0.0.1");
    // Takes the initial state message out of the way; until then something is waiting and the next
    // change would not return true.
    drain(page, state);

    EXPECT_TRUE(page.ledChanged(3, 4)) << "nothing waited";
    // A page that cannot take anything meanwhile: thousands of changes to a few cells.
    for (int i = 0; i < 10000; ++i)
    {
        // The last round has i = 9999, which leaves colour 3 (yellow) here and 10000 % 4 = 0 (off)
        // in the cell below.
        setLed(state, page, 3, 4, i % 4);
        setLed(state, page, 17, 16, (i + 1) % 4);
    }
    state.held.set((size_t) State::cellIndex(16, 16));
    EXPECT_FALSE(page.heldChanged(16, 16)) << "it had changes waiting already";
    page.layoutChanged();

    // The layout first, then one message with the latest colour of each cell, then the held.
    EXPECT_EQ(
        (std::vector<std::string>{ R"({"v":1,"type":"layout","layout":"16x16+X"})",
                                   R"({"v":1,"type":"leds","leds":[[3,4,"yellow"],[17,16,"off"]]})",
                                   R"({"v":1,"type":"held","held":[[16,16,true]]})" }),
        drain(page, state));
    EXPECT_TRUE(page.ledChanged(0, 0)) << "nothing waited any more";
}

TEST(WebPageConnection, ReleasesWhatItHoldsInTheOrderPressed)
{
    WebPageConnection page(1, "127.0.0.1");
    EXPECT_TRUE(page.press(5, 14));
    EXPECT_TRUE(page.press(2, 3));
    EXPECT_FALSE(page.press(5, 14)) << "held already";
    EXPECT_TRUE(page.press(16, 16));
    EXPECT_TRUE(page.press(17, 12));
    EXPECT_TRUE(page.press(9, 9));
    EXPECT_TRUE(page.release(2, 3));
    EXPECT_FALSE(page.release(2, 3)) << "not held any more";

    // 16x8+X hides rows 8-15.
    EXPECT_EQ((std::vector<Cell>{ { 5, 14 }, { 17, 12 }, { 9, 9 } }),
              page.releaseHidden(State::smallGridRows));
    // Cell 16,16 lies below the hidden rows and is still held, so it comes before this newer
    // press.
    EXPECT_TRUE(page.press(1, 1));
    EXPECT_EQ((std::vector<Cell>{ { 16, 16 }, { 1, 1 } }), page.releaseAll());
    EXPECT_TRUE(page.releaseAll().empty());
}

TEST(WebPageConnection, AMessageOverTheLimitIsRefusedWhereverItIsCut)
{
    using Received = WebPageConnection::Received;
    const auto limit = WebProtocol::maxPageMessageSize;
    const struct
    {
        // The halves add up to the full limit only when it is even, which the case with one extra
        // byte relies on.
        std::vector<size_t> pieces; // sizes; the last piece ends the message
        Received result;
    } cases[] = {
        { { limit }, Received::complete },
        { { limit + 1 }, Received::tooLarge },
        { { limit / 2, limit / 2 }, Received::complete },
        { { limit / 2, limit / 2, 1 }, Received::tooLarge },
        { { limit, 0 }, Received::complete },
        { { 1, limit }, Received::tooLarge },
    };
    for (const auto& c : cases)
    {
        WebPageConnection page(1, "127.0.0.1");
        const std::string big(limit + 1, 'x');
        auto result = Received::partial;
        // Stops at the first result other than partial, so a message refused early gets no further
        // pieces.
        for (size_t i = 0; i < c.pieces.size() && result == Received::partial; ++i)
            result = page.receive(big.data(), c.pieces[i], i + 1 == c.pieces.size());
        EXPECT_EQ(c.result, result) << "pieces " << c.pieces.size() << ", first " << c.pieces[0];
        if (result == Received::complete)
        {
            size_t total = 0;
            for (auto size : c.pieces)
                total += size;
            EXPECT_EQ(total, page.takeMessage().size());
        }
    }
}
