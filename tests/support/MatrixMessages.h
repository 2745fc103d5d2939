#pragma once

#include "engine/MatrixEngine.h"

#include <vector>

/** The sequencer's messages that set the LED of cell (x, y) to colour and leave every other LED
    as the engine shows it now: a Note where one addresses the cell, else the two pattern
    Control Changes of its line (extra column 17); none for the cell (17, 16), which no message
    reaches. Tests and benchmarks set LEDs as the sequencer does. */
std::vector<juce::MidiMessage> messagesToLight(const MatrixEngine& engine, int x, int y,
                                               LedColour colour);

/** Applies those messages on the message thread. */
void light(MatrixEngine& engine, int x, int y, LedColour colour);

/** Turns every LED off the same way. */
void darken(MatrixEngine& engine);
