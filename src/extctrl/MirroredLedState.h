#pragma once

#include "matrix/LedMirror.h"

#include <array>
#include <cstddef>

/** The LED state last mirrored to the external controller, per mirrored cell, and how many
    times each cell was sent. Message thread only. */
class MirroredLedState : public LedMirror
{
public:
    void sendGridLed(int x, int y, LedColour colour) override;
    void sendExtraColumnLed(int which, int y, LedColour colour) override;
    void sendExtraRowLed(int x, LedColour colour) override;

    struct Entry
    {
        LedColour colour = 0;
        int sends = 0;
    };

    /** The entry of a matrix cell: grid, extra columns 16 and 17, extra row. */
    const Entry& cell(int x, int y) const;

    /** Every send so far, over all cells. */
    int totalSends() const noexcept { return total; }

private:
    void record(int x, int y, LedColour colour);

    // Columns 0-17 by rows 0-16, as the matrix addresses its cells.
    std::array<std::array<Entry, 17>, 18> cells{};
    int total = 0;
};
