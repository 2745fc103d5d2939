#pragma once

#include "engine/MatrixProtocol.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

/** The matrix buttons whose pads are down on the external controllers' slots. Pads report on
    their devices' MIDI input threads, up to four at the same time; the state is atomic (one bit
    per slot and cell), and a change wakes the message thread, which shows it. */
class PadPresses : private juce::AsyncUpdater
{
public:
    static constexpr int maxSlots = 8;

    /** onChange runs on the message thread, once after one or more changes. */
    explicit PadPresses(std::function<void()> onChange);
    ~PadPresses() override;

    /** The pad of cell (x, y) on slot (0 to maxSlots - 1) went down or up. Any thread. */
    void setDown(int slot, int x, int y, bool down);

    /** Whether the pad of cell (x, y) is down on any slot. Any thread. */
    bool isDown(int x, int y) const;

private:
    void handleAsyncUpdate() override;

    std::function<void()> onChange;
    std::array<std::atomic<std::uint8_t>, MatrixProtocol::numLeds> slotsDown{};
};
