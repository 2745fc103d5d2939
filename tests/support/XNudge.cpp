#include "support/XNudge.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

void nudgeXWindow(unsigned long windowId)
{
    // One connection for the test process's whole run; message thread only.
    static Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || windowId == 0)
        return;

    static const Atom property = XInternAtom(display, "_KOV_TEST_NUDGE", False);
    const unsigned char value = 1;
    XChangeProperty(display, (Window) windowId, property, XA_STRING, 8, PropModeReplace, &value, 1);
    XFlush(display);
}
