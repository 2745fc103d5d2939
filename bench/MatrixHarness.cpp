/*
 * Builds a matrix fed by a virtual input, optionally shown in a real window, and gives benchmarks
 * control over when it paints. LED changes only request repaints; flushRepaints pumps the message
 * loop until the holder's paint count moves, which proves that the window painted. A window that
 * does not show is recorded in failure rather than thrown, so callers check that first.
 */
#include "MatrixHarness.h"

#include "support/MatrixMessages.h"
#include "support/MessagePump.h"

#include <cstdlib>

MatrixHarness::MatrixHarness(Placement placement, MatrixLayout layout)
    : timer(probeX, probeY)
{
    sequencerIn = &devices.addInput("Sequencer");
    devices.setMidiInputEnabled(sequencerIn->getIdentifier(), true);
    devices.addMidiInputCallback(&queue);
    engine.addListener(&timer);
    kov = std::make_unique<KovClass>(engine);
    engine.setLayout(layout);
    kov->setVisible(true);

    if (placement == Placement::windowIfAvailable && isDisplayAvailable())
    {
        window = std::make_unique<juce::DocumentWindow>(
            "Matrix benchmark", juce::Colours::lightgrey, juce::DocumentWindow::allButtons, true);
        holder = std::make_unique<PaintCountingHolder>(*kov);
        window->setContentNonOwned(holder.get(), true);
        window->setUsingNativeTitleBar(true);
        window->setTopLeftPosition(0, 0);
        window->setVisible(true);
    }

    // Let the window map and paint once, so that later repaints are the only painting.
    pumpFor(window != nullptr ? 100 : 5);
    if (window != nullptr && !isOnScreen())
        failure = "the benchmark window is not showing";
}

MatrixHarness::~MatrixHarness()
{
    // The window refers to the holder, and the holder to the matrix, without owning them, so they
    // go from the outside in. The timer and the queue are destroyed before the engine and the
    // devices, hence they are unregistered here.
    window.reset();
    holder.reset();
    kov.reset();
    engine.removeListener(&timer);
    devices.removeMidiInputCallback(&queue);
}

bool MatrixHarness::isDisplayAvailable()
{
    return std::getenv("DISPLAY") != nullptr &&
           juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

bool MatrixHarness::isOnScreen() const
{
    return window != nullptr && kov->getPeer() != nullptr && kov->isShowing();
}

juce::String MatrixHarness::describePlacement() const
{
    if (isOnScreen())
        return "window";
    return isDisplayAvailable() ? "off-screen" : "off-screen (no display)";
}

void MatrixHarness::clearLeds()
{
    darken(engine);
    // Marks the whole matrix dirty even when the LEDs were dark already; otherwise flushRepaints
    // could wait out its full second for a paint.
    kov->repaint();
    flushRepaints();
}

bool MatrixHarness::flushRepaints()
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    if (peer == nullptr)
        return true;

    // A peer does not paint while its last picture is still on its way to the X server;
    // the message loop receives the server's completion.
    const auto before = holder->getPaintCount();
    return pumpUntil(
        [&]
        {
            peer->performAnyPendingRepaintsNow();
            return holder->getPaintCount() != before;
        },
        1000);
}

std::vector<LedColour> MatrixHarness::snapshotLeds()
{
    std::vector<LedColour> colours;
    colours.reserve((size_t) (KovClass::numCellColumns * KovClass::numCellRows));
    // Cell (x, y) lands at index x * numCellRows + y.
    for (int x = 0; x < KovClass::numCellColumns; ++x)
        for (int y = 0; y < KovClass::numCellRows; ++y)
            colours.push_back(matrix().getLed(x, y));
    return colours;
}
