#pragma once

#include <cstdint>

/** Who holds a matrix button down towards the sequencer (see HeldButtons). Each source holds
    its buttons apart from the others, as two hands would: two sources pressing one button send
    two presses, and each its own release. A source that goes away releases what it holds. */
struct PressSource
{
    enum class Kind : std::uint8_t
    {
        mouse,    // the screen's mouse, while its button is down
        spaceBar, // the space bar, which holds the Shift button
        latch,    // Ctrl + click or Ctrl + Enter on the screen: held until clicked again
        keyboard, // Enter on the screen's keyboard cursor, while it is down
        page      // a page of the web surface, by its number
    };

    Kind kind;
    int number = 0; // the page's; 0 for the others

    static constexpr PressSource mouse() { return { Kind::mouse }; }
    static constexpr PressSource spaceBar() { return { Kind::spaceBar }; }
    static constexpr PressSource latch() { return { Kind::latch }; }
    static constexpr PressSource keyboard() { return { Kind::keyboard }; }
    static constexpr PressSource page(int pageNumber) { return { Kind::page, pageNumber }; }

    constexpr bool operator==(const PressSource& other) const
    {
        return kind == other.kind && number == other.number;
    }
    constexpr bool operator!=(const PressSource& other) const { return !(*this == other); }
};
