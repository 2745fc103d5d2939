#pragma once

#include "engine/MatrixProtocol.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>

/** The matrix buttons whose pads on an external controller are down. Pads report on their
    devices' MIDI input threads, up to four at the same time; the state is atomic, and a change
    wakes the message thread, which shows it. */
class PadPresses : private juce::AsyncUpdater
{
public:
    /** onChange runs on the message thread, once after one or more changes. */
    explicit PadPresses(std::function<void()> onChange);
    ~PadPresses() override;

    /** The pad of cell (x, y) went down or up. Any thread. */
    void setDown(int x, int y, bool down);

    /** Whether the pad of cell (x, y) is down. Any thread. */
    bool isDown(int x, int y) const;

private:
    void handleAsyncUpdate() override;

    static constexpr int numCells = MatrixProtocol::numCellColumns * MatrixProtocol::numCellRows;

    std::function<void()> onChange;
    std::array<std::atomic<bool>, numCells> down{};
};
