#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The pure part of zooming the user interface: the zoom steps, the text of the "zoom" setting,
    the keyboard shortcuts, and fitting and placing a window on a screen.

    Screen pixels are the desktop's units at a global scale factor of 1; a window's own size is in
    logical pixels, which a scale s shows as s times as many screen pixels (each coordinate
    rounded to the nearest). A window's frame (title bar and borders) is drawn by the desktop in
    screen pixels and does not scale. */
namespace WindowZoom
{
/** The zoom choices in percent, smallest first. */
constexpr int steps[] = { 50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200 };
constexpr int defaultPercent = 100;

/** However small the screen, no fit goes below this scale. */
constexpr double smallestScale = 0.25;

/** The smallest step above percent; the largest step when none is above. */
int nextStep(int percent);

/** The largest step below percent; the smallest step when none is below. */
int previousStep(int percent);

/** The zoom in the text of the "zoom" setting: one to three decimal digits giving a percent
    within 50-200. Any other text (empty, a sign, spaces, a fraction, out of range) gives
    defaultPercent. */
int parseSetting(const juce::String& text);

/** The setting's text for percent: its decimal digits, e.g. "125". */
juce::String formatSetting(int percent);

enum class Command
{
    none,
    zoomIn,
    zoomOut,
    actualSize
};

/** The zoom shortcut that a key press is: Ctrl (the command key) with "+", with "=" (the same
    key without Shift on common layouts) or with the keypad plus zooms in; with "-" or the
    keypad minus out; with "0" or the keypad 0 back to 100 %. Shift may be held; with Alt, or
    without Ctrl, a key is no shortcut. */
Command commandForKey(const juce::KeyPress& key);

/** The room assumed for the frame that the desktop puts around a window's client area while
    the real one is unknown (before the window is mapped), in screen pixels. */
inline const juce::BorderSize<int> frameAllowance{ 40, 4, 4, 4 };

/** The largest scale at which a client area of clientSize logical pixels (both positive), with
    frame around it, fits into area; never below smallestScale. */
double fitScale(juce::Point<int> clientSize, juce::BorderSize<int> frame,
                juce::Rectangle<int> area);

/** The scale in force for a choice of percent where fit is the largest scale that fits: the
    choice, reduced to fit but never enlarged, and never below smallestScale. */
double effectiveScale(int percent, double fit);

/** client moved the least distance so that it lies inside area together with its frame; where
    the two are larger than area, the frame's top (or left) edge goes on the area's, so the
    title bar stays on the screen. */
juce::Rectangle<int> keptOnArea(juce::Rectangle<int> client, juce::BorderSize<int> frame,
                                juce::Rectangle<int> area);

/** A client area of clientSize screen pixels centred in area as a window's content is centred
    on a monitor (the area's integer centre less half the size), then kept on the area. */
juce::Rectangle<int> centredOnArea(juce::Point<int> clientSize, juce::BorderSize<int> frame,
                                   juce::Rectangle<int> area);

/** Where a second window of clientSize screen pixels with frame goes beside a main window whose
    frame box (client area and frame) is mainBox, returned as its client area: below the main
    window (centred under it), else right of it, else left of it (top edges level), wherever its
    box fits in area without covering the main window. Where none fits, the box goes to the
    bottom or the top edge of area, centred under the main window or at the right or the left
    edge, wherever it covers the least of the panel's controls (the part of mainBox above
    matrix, the main window's matrix on the screen, title bar included) and, of those places,
    the least of matrix; the first in that order where several cover as little. The box is
    always kept on area. */
juce::Rectangle<int> besideMainWindow(juce::Rectangle<int> mainBox, juce::Rectangle<int> matrix,
                                      juce::Point<int> clientSize, juce::BorderSize<int> frame,
                                      juce::Rectangle<int> area);

/** A window's remembered place in the text of its setting: the client area's left and top
    edges and its width and height in screen pixels, as four decimal integers with one space
    between them, e.g. "120 80 1000 520". */
juce::String formatPlace(juce::Rectangle<int> client);

/** The place in a setting's text; none for any text that formatPlace() does not make (a
    missing or extra number, a fraction, a width or height below 1, a number beyond 100000). */
std::optional<juce::Rectangle<int>> parsePlace(const juce::String& text);

/** The logical coordinate at scale whose screen position, the product rounded to the nearest,
    is the first one at or after screen. At scales up to 1 every screen position has one, so
    the window lands exactly there. */
int logicalCoordinate(int screen, float scale);
} // namespace WindowZoom
