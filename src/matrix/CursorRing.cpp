/*
 * Draws a dashed rectangle along the inside edge of its bounds.
 */
#include "matrix/CursorRing.h"

CursorRing::CursorRing()
{
    setInterceptsMouseClicks(false, false);
    setWantsKeyboardFocus(false);
    setAccessible(false);
}

void CursorRing::paint(juce::Graphics& g)
{
    juce::Path frame;
    // A stroke straddles its path, so insetting by half the thickness, 1.5, keeps all 3 pixels
    // inside.
    frame.addRectangle(getLocalBounds().toFloat().reduced(thickness / 2));
    juce::Path dashed;
    const float pattern[] = { dash, gap };
    juce::PathStrokeType(thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke(dashed, frame, pattern, 2);
    g.setColour(colour);
    g.fillPath(dashed);
}
