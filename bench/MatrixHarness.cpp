#include "MatrixHarness.h"

#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "support/MessagePump.h"

#include <cstdlib>

MatrixHarness::MatrixHarness(Placement placement)
{
    sequencerOut = &devices.addOutput("Sequencer");
    sequencerIn = &devices.addInput("Sequencer");

    if (auto* settings = AppSettings::getSettingsFile())
    {
        settings->setValue(SettingsKeys::midiIn, "Sequencer");
        settings->setValue(SettingsKeys::midiOut, "Sequencer");
    }

    auto timed = std::make_unique<AcknowledgeTimingDevices>(devices);
    timingDevices = timed.get();
    main = std::make_unique<MainComponent>(std::move(timed));

    if (placement == Placement::windowIfAvailable && isDisplayAvailable())
    {
        window = std::make_unique<juce::DocumentWindow>(
            "Matrix benchmark", juce::Colours::lightgrey, juce::DocumentWindow::allButtons, true);
        window->setUsingNativeTitleBar(true);
        holder = std::make_unique<PaintCountingHolder>(*main);
        window->setContentNonOwned(holder.get(), true);
        window->setTopLeftPosition(0, 0);
        window->setVisible(true);
    }

    if (!pumpUntil([this] { return main->startupPhase == 0; }, 5000) || !sequencerIn->isEnabled() ||
        devices.getDefaultOutput() != sequencerOut)
    {
        failure = "the matrix did not connect to the virtual sequencer";
        return;
    }

    // Let the window map and paint once, so that later repaints are the only painting.
    pumpFor(window != nullptr ? 100 : 5);
    if (window != nullptr && !isOnScreen())
        failure = "the benchmark window is not showing";
}

MatrixHarness::~MatrixHarness()
{
    window.reset();
    holder.reset();
    main.reset();
}

bool MatrixHarness::isDisplayAvailable()
{
    return std::getenv("DISPLAY") != nullptr &&
           juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

bool MatrixHarness::isOnScreen() const
{
    return window != nullptr && main->getPeer() != nullptr && main->kovClass->isShowing();
}

juce::String MatrixHarness::describePlacement() const
{
    if (isOnScreen())
        return "window";
    return isDisplayAvailable() ? "off-screen" : "off-screen (no display)";
}

void MatrixHarness::clearLeds()
{
    for (int x = 0; x < KovClass::numCellColumns; ++x)
        for (int y = 0; y < KovClass::numCellRows; ++y)
            matrix().setLed(x, y, 0);
    main->repaint();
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
    for (int x = 0; x < KovClass::numCellColumns; ++x)
        for (int y = 0; y < KovClass::numCellRows; ++y)
            colours.push_back(matrix().getLed(x, y));
    return colours;
}
