#pragma once

#include "web/WebSurfaceState.h"

#include <optional>
#include <string>
#include <string_view>

/** The messages between the web surface and its pages: JSON text, one object per WebSocket
    message, each with the protocol's version "v" and its "type".

    Server to page: "state" (the layout, every LED, the held buttons; first on every
    connection), "layout", "leds" and "held" (changes, each naming its cells).
    Page to server: "press" and "release" of one cell. The README documents the shapes. */
namespace WebProtocol
{
constexpr int version = 1;

/** A page's message longer than this closes its connection. */
constexpr size_t maxPageMessageSize = 4096;

/** WebSocket close codes that tell a page why the surface ends its connection. */
constexpr int closeAddressChanged = 4403; // the address's secret is no longer valid
constexpr int closeFull = 4429;           // as many pages are open as the surface allows

/** "16x16+X" for 16 grid rows, "16x8+X" for 8. */
const char* layoutName(int gridRows);

/** "off", "green", "red" or "yellow"; any other value counts as its two low bits. */
const char* ledName(LedColour colour);

std::string stateMessage(const WebSurfaceState& state);
std::string layoutMessage(int gridRows);
/** The current colour of every cell in cells, in cell order. */
std::string ledsMessage(const WebSurfaceState& state, const WebSurfaceState::CellSet& cells);
/** Whether each cell in cells is held now, in cell order. */
std::string heldMessage(const WebSurfaceState& state, const WebSurfaceState::CellSet& cells);

struct PageMessage
{
    enum class Kind
    {
        press,
        release
    };

    Kind kind;
    int x, y;

    bool operator==(const PageMessage& other) const noexcept
    {
        return kind == other.kind && x == other.x && y == other.y;
    }
};

/** A page's press or release: a JSON object with "v" 1, "type" "press" or "release" and
    integer "x" 0-17 and "y" 0-16; other members are ignored. Anything else gives nothing. */
std::optional<PageMessage> readPageMessage(std::string_view text);
} // namespace WebProtocol
