/*
 * Writes the server's messages by joining strings and reads the page's with JUCE's JSON parser.
 * Nothing is escaped on the way out, which works because only numbers, literals and fixed layout
 * and colour names go in; free text would need escaping. What comes in is checked member by
 * member, so a caller gets either a valid cell with a known kind or nothing.
 */
#include "web/WebProtocol.h"

#include <juce_core/juce_core.h>

namespace
{
using State = WebSurfaceState;

// Leaves the object open: the caller adds its members, each starting with a comma, and the closing
// brace.
std::string header(const char* type)
{
    return std::string("{\"v\":") + std::to_string(WebProtocol::version) + ",\"type\":\"" + type +
           "\"";
}

/** A JSON array with one entry per cell in cells, in cell order: [x, y] followed by what
    more(cell index) gives (",true", or nothing). */
template <typename More> std::string cellList(const State::CellSet& cells, More more)
{
    std::string list = "[";
    for (int i = 0; i < State::numCells; ++i)
        if (cells[(size_t) i])
        {
            // Longer than the opening bracket means that an entry is there already. Testing i
            // instead would put a comma first whenever cell 0 is not in the set.
            if (list.size() > 1)
                list += ',';
            // Undoes the row-by-row cell index: with 18 columns, cell 40 is x 4, y 2.
            list += "[" + std::to_string(i % State::numColumns) + "," +
                    std::to_string(i / State::numColumns) + more(i) + "]";
        }
    return list + "]";
}

std::optional<int> integerMember(const juce::var& object, const char* name)
{
    // A missing member gives a void value, which fails the test below just as a string, a boolean
    // or a fraction does.
    const auto& value = object[name];
    if (!value.isInt() && !value.isInt64())
        return std::nullopt;
    const auto number = (juce::int64) value;
    // Checked before narrowing: 4294967296 would otherwise typically become 0 and pass for a real
    // coordinate.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return (int) number;
}
} // namespace

const char* WebProtocol::layoutName(int gridRows)
{
    return gridRows == State::smallGridRows ? "16x8+X" : "16x16+X";
}

const char* WebProtocol::ledName(LedColour colour)
{
    return LedColours::nameOf(colour);
}

std::string WebProtocol::stateMessage(const WebSurfaceState& state)
{
    std::string leds = "[";
    // One inner array per row, so a page finds a colour at leds[y][x]. Cells that the current
    // layout hides are included.
    for (int y = 0; y < State::numRows; ++y)
    {
        leds += y == 0 ? "[" : ",[";
        for (int x = 0; x < State::numColumns; ++x)
        {
            leds += x == 0 ? "\"" : ",\"";
            leds += ledName(state.leds[(size_t) State::cellIndex(x, y)]);
            leds += '"';
        }
        leds += ']';
    }
    leds += ']';

    // Here the list names just the held cells, so no flag follows the coordinates; heldMessage
    // needs one because a change can go either way.
    return header("state") + ",\"layout\":\"" + layoutName(state.gridRows) + "\",\"leds\":" + leds +
           ",\"held\":" + cellList(state.held, [](int) { return std::string(); }) + "}";
}

std::string WebProtocol::layoutMessage(int gridRows)
{
    return header("layout") + ",\"layout\":\"" + layoutName(gridRows) + "\"}";
}

std::string WebProtocol::ledsMessage(const WebSurfaceState& state,
                                     const WebSurfaceState::CellSet& cells)
{
    return header("leds") + ",\"leds\":" +
           cellList(cells, [&](int i)
                    { return ",\"" + std::string(ledName(state.leds[(size_t) i])) + "\""; }) +
           "}";
}

std::string WebProtocol::heldMessage(const WebSurfaceState& state,
                                     const WebSurfaceState::CellSet& cells)
{
    return header("held") + ",\"held\":" +
           cellList(cells, [&](int i)
                    { return std::string(state.held[(size_t) i] ? ",true" : ",false"); }) +
           "}";
}

std::optional<WebProtocol::PageMessage> WebProtocol::readPageMessage(std::string_view text)
{
    const auto parsed = juce::JSON::parse(juce::String::fromUTF8(text.data(), (int) text.size()));
    if (!parsed.isObject())
        return std::nullopt;

    const auto v = integerMember(parsed, "v");
    const auto x = integerMember(parsed, "x");
    const auto y = integerMember(parsed, "y");
    const auto type = parsed["type"];
    // An absent "v" also counts as unequal to the version. The tests for x and y must come before
    // isCell, which dereferences them.
    if (v != version || !x || !y || !type.isString() || !State::isCell(*x, *y))
        return std::nullopt;

    if (type == "press")
        return PageMessage{ PageMessage::Kind::press, *x, *y };
    if (type == "release")
        return PageMessage{ PageMessage::Kind::release, *x, *y };
    return std::nullopt;
}
