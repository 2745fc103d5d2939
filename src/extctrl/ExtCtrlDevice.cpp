/*
 * Connects one slot to its row of widgets. The port boxes work on the slot's input and output
 * directly, while the rotation goes both ways: a choice is written to the slot, and slotChanged
 * reads rotation and status back into the list and the lamp.
 */
#include "extctrl/ExtCtrlDevice.h"

#include "extctrl/ExtCtrl.h"
#include "widgets/ChoiceBox.h"

ExtCtrlDevice::ExtCtrlDevice(LaunchpadSlot& launchpadSlot)
    : slot(launchpadSlot)
{
    const juce::String n(slot.slotIndex + 1);
    midiInBox = std::make_unique<PortChoiceBox>("MIDI Inputs", slot.getInput());
    ChoiceBox::addWithCaption(*this, *midiInBox, midiInLabel, "MIDI IN" + n + ": ");
    midiOutBox = std::make_unique<PortChoiceBox>("MIDI Output", slot.getOutput());
    ChoiceBox::addWithCaption(*this, *midiOutBox, midiOutLabel, "MIDI OUT" + n + ": ");

    rotationBox = ChoiceBox::addChoiceBox(*this, "Rotation", this, rotationLabel, "Rotation: ");
    lamp = std::make_unique<LinkLamp>("Slot " + n);
    lamp->setDetail([this] { return slot.getModelName(); });
    addAndMakeVisible(*lamp);
    for (auto* label : { midiInLabel.get(), midiOutLabel.get(), rotationLabel.get() })
        label->setColour(juce::Label::textColourId, juce::Colour(ExtCtrl::captionColour));
    const auto& rotations = LaunchpadSlot::rotationItems;
    // Ids start at 1 because JUCE reserves 0 for no selection; the slot is given the position, not
    // the id.
    for (int i = 0; i < rotations.size(); ++i)
        rotationBox->addItem(rotations[i], i + 1);

    // Fills in the present state once, after the rotation items exist to be selected; later
    // changes arrive through the listener.
    slotChanged();
    slot.addListener(this);
    setSize(width, height);
}

ExtCtrlDevice::~ExtCtrlDevice()
{
    slot.removeListener(this);
}

void ExtCtrlDevice::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(ExtCtrl::backgroundColour));
}

void ExtCtrlDevice::resized()
{
    // At width 800 a third is 266: the lists start at 80, 346 and 612, each 176 wide, and the lamp
    // at 530.
    const auto third = getWidth() / 3;
    midiInBox->setBounds(80, 0, third - 90, height);
    midiOutBox->setBounds(third + 80, 0, third - 90, height);
    rotationBox->setBounds(2 * third + 80, 0, third - 90, height);
    // In the free space between the output list and the rotation's caption.
    lamp->setTopLeftPosition(midiOutBox->getRight() + 8, (height - LinkLamp::size) / 2);
}

void ExtCtrlDevice::comboBoxChanged(juce::ComboBox* box)
{
    if (box == rotationBox.get())
        slot.setRotation(rotationBox->getSelectedItemIndex());
}

void ExtCtrlDevice::slotChanged()
{
    // Without notification, so that showing the slot's rotation does not set it again.
    rotationBox->setSelectedItemIndex(slot.getRotation(), juce::dontSendNotification);
    lamp->show(slot.getStatus());
}
