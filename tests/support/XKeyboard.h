#pragma once

#include <optional>

/** What the X server does with a held key, read through XKB. */
namespace XKeyboard
{
struct AutoRepeat
{
    bool enabled = false; // the server's global auto-repeat switch
    int delayMs = 0;      // from the press to the first repeat
    int intervalMs = 0;   // between repeats
};

/** The auto-repeat settings of the core keyboard of $DISPLAY; nothing when the display cannot
    be opened or has no XKB. */
std::optional<AutoRepeat> queryAutoRepeat();
} // namespace XKeyboard
