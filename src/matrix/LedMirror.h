#pragma once

#include "engine/LedColour.h"

/** Where the matrix mirrors every LED it sets, changed or not (the external controller).
    Called on the message thread only. */
class LedMirror
{
public:
    virtual ~LedMirror() = default;

    /** A grid LED, x and y 0-15. */
    virtual void sendGridLed(int x, int y, LedColour colour) = 0;

    /** An extra-column LED: which is 0 for column 16 and 1 for column 17, y 0-15. */
    virtual void sendExtraColumnLed(int which, int y, LedColour colour) = 0;

    /** An LED of the extra row, x 0-15. */
    virtual void sendExtraRowLed(int x, LedColour colour) = 0;
};
