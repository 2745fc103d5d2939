/*
 * Fills a combo box from a port's device list and passes a selection back to the port.
 * chosenPortChanged() rebuilds the items only where listsDevices() finds them out of date, then
 * updates what is selected. Both steps use dontSendNotification, so a change that comes from the
 * port is not sent back to it as a choice.
 */
#include "widgets/PortChoiceBox.h"

#include "widgets/ChoiceBox.h"

PortChoiceBox::PortChoiceBox(const juce::String& name, ChosenPort& chosenPort)
    : TitledComboBox(name)
    , port(chosenPort)
{
    ChoiceBox::setUp(*this, this);
    addItem(scanRunningItem, ChoiceBox::noneId);
    chosenPortChanged();
    port.addListener(this);
}

PortChoiceBox::~PortChoiceBox()
{
    port.removeListener(this);
}

void PortChoiceBox::chosenPortChanged()
{
    if (!port.isListed())
        return;

    setTooltip(port.getUnavailableReason());
    const auto& devices = port.getDevices();
    if (!listsDevices())
    {
        // Disabled while it changes, so that no selection happens half way.
        setEnabled(false);
        clear(juce::dontSendNotification);
        addItem(ChosenPort::noneItem, ChoiceBox::noneId);
        addSeparator();
        for (int i = 0; i < devices.size(); ++i)
            addItem(devices[i].name, i + 1);
        setEnabled(true);
    }

    // The device at index 2 has id 3, because JUCE keeps id 0 for "nothing selected".
    const auto chosen = port.getChosenIndex();
    if (chosen >= 0 || !ChosenPort::isDeviceChoice(port.getChoice()))
        setSelectedId(chosen < 0 ? ChoiceBox::noneId : chosen + 1, juce::dontSendNotification);
    else
        setText(port.getChoice(), juce::dontSendNotification);
}

bool PortChoiceBox::listsDevices() const
{
    const auto& devices = port.getDevices();
    // Separators are not counted, so three devices make four items. With no devices the scan item
    // alone has the right count, and only its text tells it apart.
    if (getNumItems() != devices.size() + 1 || getItemText(0) != ChosenPort::noneItem)
        return false;
    for (int i = 0; i < devices.size(); ++i)
        if (getItemText(i + 1) != devices[i].name)
            return false;
    return true;
}

void PortChoiceBox::comboBoxChanged(juce::ComboBox*)
{
    port.choose(getText());
}
