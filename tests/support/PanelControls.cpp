/*
 * Finds the panel's controls by searching the main component's direct children, and drives them
 * through the message loop. PanelControls resolves its public references once, at construction,
 * while labels and lamps are looked up on each call because their texts can change. waitForStartUp
 * and click both rely on pumpUntil, so they belong on the message thread.
 */
#include "support/PanelControls.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
// Takes the first direct child, in child order, that has the type and satisfies matches; nested
// components are not searched. A reference cannot be empty, so a miss records a test failure and
// then throws.
template <typename Control, typename Match>
Control& findChild(juce::Component& parent, const char* what, Match matches)
{
    for (auto* child : parent.getChildren())
        if (auto* control = dynamic_cast<Control*>(child); control != nullptr && matches(*control))
            return *control;
    ADD_FAILURE() << "the panel shows no " << what;
    throw std::runtime_error(what);
}

template <typename Control> Control& named(juce::Component& parent, const char* name)
{
    return findChild<Control>(parent, name,
                              [name](Control& control) { return control.getName() == name; });
}

/** The text editor just right of the label showing caption. */
juce::TextEditor& editorRightOf(juce::Component& parent, const char* caption)
{
    auto& label = findChild<juce::Label>(
        parent, caption, [caption](juce::Label& l) { return l.getText() == caption; });
    // Keeps the leftmost editor that has exactly the label's y and starts at or beyond its right
    // edge. With a right edge of 100 and editors at x 300, 110 and 40, it takes 300, replaces it
    // with 110 and ignores 40.
    juce::TextEditor* nearest = nullptr;
    for (auto* child : parent.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*>(child);
            editor != nullptr && editor->getY() == label.getY() &&
            editor->getX() >= label.getRight() &&
            (nearest == nullptr || editor->getX() < nearest->getX()))
            nearest = editor;
    if (nearest == nullptr)
    {
        ADD_FAILURE() << "no text editor right of " << caption;
        throw std::runtime_error(caption);
    }
    return *nearest;
}
} // namespace

PanelControls::PanelControls(juce::Component& mainComponent)
    : layoutBox(named<juce::ComboBox>(mainComponent, "Layout"))
    , midiInBox(named<juce::ComboBox>(mainComponent, "MIDI Inputs"))
    , midiOutBox(named<juce::ComboBox>(mainComponent, "MIDI Output"))
    , remoteHostEditor(findChild<juce::TextEditor>(mainComponent, "host editor",
                                                   [](juce::TextEditor& editor) {
                                                       return editor.getTextToShowWhenEmpty() ==
                                                              "< Hostname or IP >";
                                                   }))
    , remotePortEditor(editorRightOf(mainComponent, "Remote Port:"))
    , localPortEditor(editorRightOf(mainComponent, "Local Port:"))
    , connectButton(named<juce::TextButton>(mainComponent, "Connect Button"))
    , disconnectButton(named<juce::TextButton>(mainComponent, "Disconnect Button"))
    , extCtrlButton(named<juce::TextButton>(mainComponent, "Controller Button"))
    , main(mainComponent)
{
}

juce::Label& PanelControls::label(const juce::String& text) const
{
    return findChild<juce::Label>(main, "label",
                                  [&text](juce::Label& l) { return l.getText() == text; });
}

LinkLamp& PanelControls::lamp(const juce::String& caption) const
{
    return findChild<LinkLamp>(main, "lamp",
                               [&caption](LinkLamp& l)
                               { return l.getTooltip().startsWith(caption + ": "); });
}

bool waitForStartUp(juce::Component& main, VirtualMidiDevices& devices)
{
    const PanelControls controls(main);
    // The placeholder entry of a running scan does not count as content.
    const auto filled = [](juce::ComboBox& box)
    { return box.getNumItems() > 0 && box.getItemText(0) != "<< device scan running >>"; };
    if (!pumpUntil([&] { return filled(controls.midiInBox) && filled(controls.midiOutBox); }))
        return false;

    const auto chosen =
        MidiDevices::findDeviceByName(devices.getOutputDevices(), controls.midiOutBox.getText());
    auto* output = devices.findOutput(chosen.identifier);
    // Without an open output no layout message can be recorded, so the filled lists are enough.
    if (output == nullptr || !output->isOpen())
        return true;
    return pumpUntil(
        [output]
        {
            // The size check keeps index 6 in range. F0 00 00 7E 4E 00 01 10 ... matches by its 01
            // there; an acknowledge, with 0F in that place, does not.
            for (const auto& bytes : output->sentBytes())
                if (bytes.size() > 7 && bytes[0] == 0xF0 && bytes[6] == 0x01)
                    return true;
            return false;
        });
}

bool click(juce::Button& button)
{
    bool clicked = false;
    struct Watcher : juce::Button::Listener
    {
        bool& seen;
        explicit Watcher(bool& flag)
            : seen(flag)
        {
        }
        void buttonClicked(juce::Button*) override { seen = true; }
    } watcher(clicked);
    button.addListener(&watcher);
    // Only posts the click, so the loop must run before the watcher hears of it.
    button.triggerClick();
    pumpUntil([&] { return clicked; });
    // The watcher lives on this stack frame and must be unregistered even after a timeout.
    button.removeListener(&watcher);
    return clicked;
}
