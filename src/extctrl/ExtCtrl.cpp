#include "extctrl/ExtCtrl.h"

#include "midi/MidiWire.h"
#include "ports/ChosenPort.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "widgets/ChoiceBox.h"

ExtCtrl::ExtCtrl(ExtCtrlHost& host, MatrixEngine& matrixEngine)
    : owner(host)
    , engine(matrixEngine)
{
    controllerBox =
        ChoiceBox::addChoiceBox(*this, "Controller", this, controllerLabel, "Controller: ");
    controllerLabel->setColour(juce::Label::textColourId, juce::Colour(captionColour));
    controllerBox->addItem(ChosenPort::noneItem, ChoiceBox::noneId);
    controllerBox->addItem(launchpadItem, 1);
    controllerBox->setSelectedId(ChoiceBox::noneId, juce::sendNotificationAsync);

    for (int i = 0; i < (int) slots.size(); ++i)
    {
        slots[(size_t) i] = std::make_unique<ExtCtrlDevice>(
            owner, i,
            [this, i](const juce::MidiMessage& message) { handlePadMessage(i, message); });
        addAndMakeVisible(*slots[(size_t) i]);
    }

    ChoiceBox::selectItemWithText(*controllerBox, AppSettings::readValue(SettingsKeys::controller));
    controllerIndex = controllerBox->getSelectedItemIndex();
    for (auto& slot : slots)
        slot->setLaunchpadSelected(isLaunchpadSelected());

    setSize(width, height);
    engine.addListener(this);
}

ExtCtrl::~ExtCtrl()
{
    engine.removeListener(this);
    // Before any slot goes: a slot's input thread reads slots[] until that input is closed.
    for (auto& slot : slots)
        slot->closeDevices();
}

void ExtCtrl::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(backgroundColour));
}

void ExtCtrl::resized()
{
    controllerBox->setBounds(85, 5, 150, 24);
    for (int i = 0; i < (int) slots.size(); ++i)
        slots[(size_t) i]->setBounds(5, 35 + ExtCtrlDevice::height * i, ExtCtrlDevice::width,
                                     ExtCtrlDevice::height);
}

void ExtCtrl::comboBoxChanged(juce::ComboBox* box)
{
    if (box != controllerBox.get())
        return;

    const auto index = controllerBox->getSelectedItemIndex();
    controllerIndex = index;
    for (auto& slot : slots)
        slot->setLaunchpadSelected(isLaunchpadSelected());
    if (index >= 0)
        AppSettings::writeValue(SettingsKeys::controller, controllerBox->getItemText(index));
}

void ExtCtrl::ledSet(int x, int y, LedColour colour, bool)
{
    if (!isLaunchpadSelected())
        return;
    if (x < 16 && y < 16)
        sendLed(LaunchpadMapping::gridLed(x, y, colour, getRotations(), getFamilies()));
    else if ((x == 16 || x == 17) && y < 16)
        sendLed(LaunchpadMapping::extraColumnLed(x - 16, y, colour, getRotations(), getFamilies()));
    else if (x < 16 && y == 16)
        sendLed(LaunchpadMapping::extraRowLed(x, colour, getRotations(), getFamilies()));
}

void ExtCtrl::releaseLaunchpads()
{
    for (auto& slot : slots)
        slot->getLaunchpad().closing();
}

// MIDI input thread of the slot's device; the controller type, rotation and family are atomic
// copies.
void ExtCtrl::handlePadMessage(int slot, const juce::MidiMessage& message)
{
    if (!isLaunchpadSelected() || slot < 0 || slot >= (int) slots.size() ||
        !MidiWire::isComplete(message))
        return;

    if (const auto event = slots[(size_t) slot]->getLaunchpad().padEvent(message.getRawData(),
                                                                         message.getRawDataSize()))
        engine.padEvent(slot, event->channel, event->key, event->velocity);
}

bool ExtCtrl::isLaunchpadSelected() const noexcept
{
    return LaunchpadMapping::isLaunchpadSelected(controllerIndex.load());
}

LaunchpadMapping::Rotations ExtCtrl::getRotations() const noexcept
{
    LaunchpadMapping::Rotations rotations{};
    for (size_t i = 0; i < slots.size(); ++i)
        rotations[i] = slots[i]->getRotation();
    return rotations;
}

LaunchpadMapping::Families ExtCtrl::getFamilies() const noexcept
{
    LaunchpadMapping::Families families{};
    for (size_t i = 0; i < slots.size(); ++i)
        families[i] = slots[i]->getLaunchpad().getFamily();
    return families;
}

void ExtCtrl::sendLed(const std::optional<LaunchpadMapping::LedTarget>& target)
{
    if (target.has_value())
        slots[(size_t) target->slot]->getLaunchpad().sendLed(target->message);
}
