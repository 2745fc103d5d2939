/*
 * Builds the controller list and one row per slot, and passes a chosen list position to the
 * controller as its index. The slots' own settings are handled by their rows.
 */
#include "extctrl/ExtCtrl.h"

#include "widgets/ChoiceBox.h"

ExtCtrl::ExtCtrl(LaunchpadController& externalController)
    : controller(externalController)
{
    controllerBox =
        ChoiceBox::addChoiceBox(*this, "Controller", this, controllerLabel, "Controller: ");
    controllerLabel->setColour(juce::Label::textColourId, juce::Colour(captionColour));
    // "<< none >>" chooses no controller, as it chooses no device.
    const auto& items = LaunchpadController::controllerItems;
    // Item positions equal controller indexes; the ids serve only the box, where JUCE reserves id
    // 0 for no selection.
    for (int i = 0; i < items.size(); ++i)
        controllerBox->addItem(items[i], i == 0 ? ChoiceBox::noneId : i);
    // Shows the current choice without notifying, so opening the view does not set the controller
    // again.
    controllerBox->setSelectedItemIndex(controller.getControllerIndex(),
                                        juce::dontSendNotification);

    for (int i = 0; i < (int) slots.size(); ++i)
    {
        slots[(size_t) i] = std::make_unique<ExtCtrlDevice>(controller.getSlot(i));
        addAndMakeVisible(*slots[(size_t) i]);
    }

    // Comes last because it triggers resized, which uses the box and every slot row.
    setSize(width, height);
}

ExtCtrl::~ExtCtrl() = default;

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
    // The index is -1 while no item is selected, and that must not reach the controller.
    if (box == controllerBox.get() && controllerBox->getSelectedItemIndex() >= 0)
        controller.setControllerIndex(controllerBox->getSelectedItemIndex());
}
