#pragma once

#include "ports/ChosenPort.h"
#include "widgets/TitledComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The list that shows a chosen port and changes its choice: "<< device scan running >>" until
    the port's first listing, then "<< none >>" (id -1), a separator and the devices (ids 1,
    2, ...) with the chosen one selected; a chosen device that is not listed shows its name
    with no item selected. Its tooltip says why no device can be listed, where none can. A
    selection made in the list is the port's choice (ChosenPort::choose). Message thread. */
class PortChoiceBox : public TitledComboBox,
                      private ChosenPort::Listener,
                      private juce::ComboBox::Listener
{
public:
    static inline const juce::String scanRunningItem = "<< device scan running >>";

    /** Shows port and follows it; the port must outlive the list. */
    PortChoiceBox(const juce::String& name, ChosenPort& port);
    ~PortChoiceBox() override;

private:
    void chosenPortChanged() override;
    void comboBoxChanged(juce::ComboBox*) override;
    /** Whether the items are those of the port's devices. */
    bool listsDevices() const;

    ChosenPort& port;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PortChoiceBox)
};
