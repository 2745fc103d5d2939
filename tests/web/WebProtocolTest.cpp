/*
 * Pins down the JSON exchanged with a page, in both directions. Outgoing change messages are
 * compared as exact text, so member order and spacing count. The large state message is checked by
 * its opening text and then parsed and compared cell by cell. Incoming text is read through a
 * table in which a message either gives a kind and a cell or is refused as nullopt.
 */
#include "web/WebProtocol.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
using State = WebSurfaceState;

// Builds the set of changed cells that the message functions take. A set keeps no order, so the
// order of the list cannot reach the message.
State::CellSet cells(std::initializer_list<State::Cell> list)
{
    State::CellSet set;
    for (const auto& cell : list)
        set.set((size_t) State::cellIndex(cell.x, cell.y));
    return set;
}
} // namespace

TEST(WebProtocol, ChangeMessagesByteForByte)
{
    State state;
    state.leds[(size_t) State::cellIndex(3, 4)] = LedColours::green;
    state.leds[(size_t) State::cellIndex(17, 16)] = LedColours::yellow;
    state.leds[(size_t) State::cellIndex(0, 0)] = LedColours::red;
    state.held.set((size_t) State::cellIndex(16, 16));

    // Cells in cell order (row by row), whatever order they changed in.
    EXPECT_EQ(R"({"v":1,"type":"leds","leds":[[0,0,"red"],[3,4,"green"],[17,16,"yellow"]]})",
              WebProtocol::ledsMessage(state, cells({ { 17, 16 }, { 3, 4 }, { 0, 0 } })));
    // The set chooses which cells are listed and the state supplies their values: 2,1 was never
    // set as held, so it goes out as false.
    EXPECT_EQ(R"({"v":1,"type":"held","held":[[2,1,false],[16,16,true]]})",
              WebProtocol::heldMessage(state, cells({ { 16, 16 }, { 2, 1 } })));
    EXPECT_EQ(R"({"v":1,"type":"layout","layout":"16x8+X"})", WebProtocol::layoutMessage(8));
    EXPECT_EQ(R"({"v":1,"type":"layout","layout":"16x16+X"})", WebProtocol::layoutMessage(16));
}

TEST(WebProtocol, TheStateHoldsEveryLedRowByRowAndTheHeldCells)
{
    State state;
    // The small layout changes the layout name alone; the checks below still expect all numRows
    // rows of colours.
    state.gridRows = State::smallGridRows;
    const LedColour colours[] = { LedColours::off, LedColours::green, LedColours::red,
                                  LedColours::yellow };
    // Repeating four colours by cell index gives neighbours in a row different colours, so a
    // shifted cell shows up.
    for (int i = 0; i < State::numCells; ++i)
        state.leds[(size_t) i] = colours[i % 4];
    state.held.set((size_t) State::cellIndex(16, 16));
    state.held.set((size_t) State::cellIndex(4, 7));

    const auto text = WebProtocol::stateMessage(state);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for the prefix.
    EXPECT_EQ(0u,
              text.rfind(R"({"v":1,"type":"state","layout":"16x8+X","leds":[["off","green",)", 0));
    // Text that fails to parse gives a value that is not an object, so the assertion stops the
    // test before the rows are read.
    const auto message = juce::JSON::parse(juce::String(text));
    ASSERT_TRUE(message.isObject()) << text;

    const auto* rows = message["leds"].getArray();
    ASSERT_NE(nullptr, rows);
    ASSERT_EQ(State::numRows, rows->size());
    for (int y = 0; y < State::numRows; ++y)
    {
        const auto* row = (*rows)[y].getArray();
        ASSERT_NE(nullptr, row);
        ASSERT_EQ(State::numColumns, row->size());
        for (int x = 0; x < State::numColumns; ++x)
            EXPECT_EQ(juce::String(WebProtocol::ledName(colours[State::cellIndex(x, y) % 4])),
                      (*row)[x].toString())
                << x << ", " << y;
    }
    // The cells come in cell order although 16,16 was set first. The spaces after the commas come
    // from JUCE writing the array again, not from the message.
    EXPECT_EQ("[[4, 7], [16, 16]]", juce::JSON::toString(message["held"], true).toStdString());
}

TEST(WebProtocol, ReadsPressesAndReleasesOnly)
{
    using Kind = WebProtocol::PageMessage::Kind;
    const struct
    {
        // Member order, surrounding spaces and an unknown member such as finger do not matter, but
        // v must be the number 1 and coordinates must be whole numbers within the surface. The
        // column 4294967299 is 2^32 + 3: cut to 32 bits it would pass as column 3, so the range
        // has to be checked on the full value.
        const char* text;
        std::optional<WebProtocol::PageMessage> message;
    } cases[] = {
        { R"({"v":1,"type":"press","x":3,"y":4})", WebProtocol::PageMessage{ Kind::press, 3, 4 } },
        { R"({"type":"release","y":16,"x":17,"v":1})",
          WebProtocol::PageMessage{ Kind::release, 17, 16 } },
        { R"({"v":1,"type":"press","x":0,"y":0,"finger":2})",
          WebProtocol::PageMessage{ Kind::press, 0, 0 } },
        { R"( {"v":1,"type":"press","x":16,"y":16} )",
          WebProtocol::PageMessage{ Kind::press, 16, 16 } },
        { R"({"v":2,"type":"press","x":3,"y":4})", std::nullopt },
        { R"({"type":"press","x":3,"y":4})", std::nullopt },
        { R"({"v":"1","type":"press","x":3,"y":4})", std::nullopt },
        { R"({"v":1,"type":"hold","x":3,"y":4})", std::nullopt },
        { R"({"v":1,"x":3,"y":4})", std::nullopt },
        { R"({"v":1,"type":"press","x":18,"y":4})", std::nullopt },
        { R"({"v":1,"type":"press","x":3,"y":17})", std::nullopt },
        { R"({"v":1,"type":"press","x":-1,"y":4})", std::nullopt },
        { R"({"v":1,"type":"press","x":3.5,"y":4})", std::nullopt },
        { R"({"v":1,"type":"press","x":"3","y":4})", std::nullopt },
        { R"({"v":1,"type":"press","x":4294967299,"y":4})", std::nullopt },
        { R"({"v":1,"type":"press","y":4})", std::nullopt },
        { R"([1,"press",3,4])", std::nullopt },
        { R"({"v":1,"type":"press","x":3,"y":4)", std::nullopt },
        { "", std::nullopt },
        { "press 3 4", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, WebProtocol::readPageMessage(c.text)) << c.text;
}
