/*
 * Connects the matrix engine to the Launchpad slots: each LED the engine reports is mapped to a
 * slot and message using the slots' current rotations and families, then sent by that slot. The
 * chosen controller type gates this path and is passed on to the slots whenever it is set. Device
 * changes and the open, release and close steps are handed to all slots in turn.
 */
#include "launchpad/LaunchpadController.h"

#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"

LaunchpadController::LaunchpadController(MidiDevices& devices, MatrixEngine& matrixEngine,
                                         TrafficRecorder& traffic)
    : midiDevices(devices)
    , engine(matrixEngine)
{
    // indexOf gives -1 for an unknown text, which jmax turns into index 0.
    controllerIndex =
        juce::jmax(0, controllerItems.indexOf(AppSettings::readValue(SettingsKeys::controller)));
    AppSettings::writeValue(SettingsKeys::controller, controllerItems[controllerIndex]);

    for (int i = 0; i < numSlots; ++i)
    {
        slots[(size_t) i] = std::make_unique<LaunchpadSlot>(i, midiDevices, engine, traffic);
        slots[(size_t) i]->setLaunchpadSelected(isLaunchpadSelected());
    }
    // Listening starts only once all slots exist, because the callbacks use them unchecked.
    engine.addListener(this);
    midiDevices.addListener(this);
}

LaunchpadController::~LaunchpadController()
{
    // Both listeners go first, so that no callback reaches the slots while their devices close.
    midiDevices.removeListener(this);
    engine.removeListener(this);
    // Before any slot goes: a slot's input thread reaches the engine until that input closes.
    closeDevices();
}

void LaunchpadController::setControllerIndex(int index)
{
    // Set before the loop, because isLaunchpadSelected reads it.
    controllerIndex = index;
    for (auto& slot : slots)
        slot->setLaunchpadSelected(isLaunchpadSelected());
    AppSettings::writeValue(SettingsKeys::controller, controllerItems[index]);
}

void LaunchpadController::listInputs()
{
    for (auto& slot : slots)
        slot->getInput().list();
}

void LaunchpadController::listOutputs()
{
    for (auto& slot : slots)
        slot->getOutput().list();
}

void LaunchpadController::releaseLaunchpads()
{
    for (auto& slot : slots)
        slot->releaseLaunchpad();
}

void LaunchpadController::closeDevices()
{
    for (auto& slot : slots)
        slot->closeDevices();
}

bool LaunchpadController::isLaunchpadSelected() const noexcept
{
    return LaunchpadMapping::isLaunchpadSelected(controllerIndex.load());
}

void LaunchpadController::ledSet(int x, int y, LedColour colour, bool)
{
    if (!isLaunchpadSelected())
        return;

    // Stays empty for a cell that no slot shows, and then nothing is sent. Column 17 at row 9, for
    // example, becomes extra column 1, row 9.
    std::optional<LaunchpadMapping::LedTarget> target;
    if (x < 16 && y < 16)
        target = LaunchpadMapping::gridLed(x, y, colour, getRotations(), getFamilies());
    else if ((x == 16 || x == 17) && y < 16)
        target = LaunchpadMapping::extraColumnLed(x - 16, y, colour, getRotations(), getFamilies());
    else if (x < 16 && y == 16)
        target = LaunchpadMapping::extraRowLed(x, colour, getRotations(), getFamilies());
    if (target.has_value())
        slots[(size_t) target->slot]->sendLed(target->message);
}

void LaunchpadController::midiDevicesChanged(const juce::StringArray& vanished)
{
    for (auto& slot : slots)
        slot->devicesChanged(vanished);
}

LaunchpadMapping::Rotations LaunchpadController::getRotations() const noexcept
{
    // Read afresh for each LED, so a changed rotation applies from the next LED on; LEDs already
    // lit are not resent here.
    LaunchpadMapping::Rotations rotations{};
    for (size_t i = 0; i < slots.size(); ++i)
        rotations[i] = slots[i]->getRotation();
    return rotations;
}

LaunchpadMapping::Families LaunchpadController::getFamilies() const noexcept
{
    LaunchpadMapping::Families families{};
    for (size_t i = 0; i < slots.size(); ++i)
        families[i] = slots[i]->getFamily();
    return families;
}
