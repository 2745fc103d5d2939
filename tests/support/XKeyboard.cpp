/*
 * Opens a connection for a single query, takes the on/off switch from the core protocol and both
 * timings from XKB, and closes it again.
 */
#include "support/XKeyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

std::optional<XKeyboard::AutoRepeat> XKeyboard::queryAutoRepeat()
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return std::nullopt;

    std::optional<AutoRepeat> result;
    XKeyboardState state{};
    unsigned int delay = 0, interval = 0;
    XGetKeyboardControl(display, &state);
    // When this fails, result stays empty and the switch is dropped.
    if (XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval))
        result =
            AutoRepeat{ state.global_auto_repeat == AutoRepeatModeOn, (int) delay, (int) interval };
    XCloseDisplay(display);
    return result;
}
