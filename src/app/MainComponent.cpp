/*
 * Connects the panel's controls to KovCore in both directions. User actions enter through
 * comboBoxChanged() and buttonClicked() and become calls on the core; the core's listener
 * callbacks then refresh the lamps and the OSC controls. The constructor builds everything in
 * dependency order, takes over the core's present state, and sizes the component last. Sizes flow
 * from the matrix outwards: fitToMatrix() derives the component's size from it, and resized() then
 * places the controls.
 */
#include "app/MainComponent.h"

#include "settings/SettingsKeys.h"
#include "widgets/ChoiceBox.h"

namespace
{
std::unique_ptr<juce::Label> makeOscLabel(const juce::String& name, const juce::String& text)
{
    auto label = std::make_unique<juce::Label>(name, text);
    label->setJustificationType(juce::Justification::right);
    return label;
}

/** An OSC field; title names it for assistive technology, as its label does on the screen. */
std::unique_ptr<juce::TextEditor> makeEditor(const juce::String& title,
                                             const juce::String& placeholder, bool digitsOnly)
{
    auto editor = std::make_unique<juce::TextEditor>(juce::String());
    editor->setTitle(title);
    editor->setPasswordCharacter(0);
    editor->setMultiLine(false);
    editor->setReturnKeyStartsNewLine(false);
    editor->setReadOnly(false);
    editor->setScrollbarsShown(false);
    editor->setCaretVisible(true);
    editor->setPopupMenuEnabled(true);
    editor->setTextToShowWhenEmpty(placeholder, juce::Colour(0xff808080));
    // Filters characters, not values: "70000" can be typed, and the field may be left empty. The
    // text goes to the core as it stands.
    if (digitsOnly)
        editor->setInputRestrictions(1000000, "0123456789");
    return editor;
}

} // namespace

// The order of construction matters: several objects take references to earlier ones, and two
// callbacks use members that are filled in later.
MainComponent::MainComponent(KovCore& kovCore)
    : core(kovCore)
{
    layoutBox = ChoiceBox::addChoiceBox(*this, "Layout", this, layoutLabel, "Layout: ");
    layoutBox->addItem(MatrixLayouts::largeText, 1);
    layoutBox->addItem(MatrixLayouts::smallText, 2);
    // Item ids are 1 for large and 2 for small. No notification may go out here: comboBoxChanged()
    // would reach fitToMatrix() while kovClass is still null.
    layoutBox->setSelectedId(core.getEngine().getLayout() == MatrixLayout::small ? 2 : 1,
                             juce::dontSendNotification);

    extCtrlButton = std::make_unique<juce::TextButton>("Controller Button");
    extCtrlButton->setButtonText("Ext. Controller");
    extCtrlButton->addListener(this);
    addAndMakeVisible(*extCtrlButton);

    // placement is still null at this point. The lambda captures this and looks the member up when
    // called, so it may be handed out now but must not run before placement is assigned below.
    const auto place = [this](juce::Component& window) { placement->placeNewWindow(window); };
    extCtrlWindow = std::make_unique<ExtCtrlWindow>(core.getLaunchpads(), place);
    // The same knot again: ZoomController needs the placement, and the placement's callback needs
    // zoom, so the callback reads zoom only when it runs.
    placement = std::make_unique<WindowPlacement>(*this, *extCtrlWindow, [this] { zoom->refit(); });
    zoom = std::make_unique<ZoomController>(*placement);
    addKeyListener(zoom.get());
    panelMenu = std::make_unique<PanelMenu>(*this, *zoom);
    monitorWindow = std::make_unique<MonitorWindow>(core.getTraffic(), place);
    panelMenu->add(
        juce::String::fromUTF8("Monitor\xe2\x80\xa6"), [this] { monitorWindow->open(); },
        "Ctrl + M");
    addKeyListener(&monitorWindow->shortcut);
    monitorWindow->addKeyListener(zoom.get());
    // The shared treatment of all three top-level components. The other two are windows of their
    // own, so keys pressed there do not pass through this component, and each needs its own
    // listener for Ctrl + Q.
    for (auto* window :
         std::initializer_list<juce::Component*>{ this, extCtrlWindow.get(), monitorWindow.get() })
    {
        paintBuffers.watch(*window);
        window->addKeyListener(&quitShortcut);
    }
    placement->rememberPlace(*extCtrlWindow, SettingsKeys::extCtrlWindowBounds);
    placement->rememberPlace(*monitorWindow, SettingsKeys::monitorWindowBounds);

    kovClass = std::make_unique<KovClass>(core.getEngine());
    addAndMakeVisible(*kovClass);
    kovClass->setName("kovClass");
    // Keys that reach the panel's other controls (choice boxes, buttons) count for the space
    // bar too; the matrix ignores them while a text editor has the focus.
    addKeyListener(kovClass.get());

    midiInBox = std::make_unique<PortChoiceBox>("MIDI Inputs", core.getMidiIn());
    ChoiceBox::addWithCaption(*this, *midiInBox, midiInLabel, "MIDI IN: ");
    midiOutBox = std::make_unique<PortChoiceBox>("MIDI Output", core.getMidiOut());
    ChoiceBox::addWithCaption(*this, *midiOutBox, midiOutLabel, "MIDI OUT: ");

    // The fields start with what the core holds. The false given to setText() keeps the editors
    // from sending a change message for it.
    const auto& fields = core.getOscFields();
    remoteHostLabel = makeOscLabel("Remote Host:", "Remote Host:");
    addAndMakeVisible(*remoteHostLabel);
    remoteHostEditor = makeEditor("Remote Host", "< Hostname or IP >", false);
    remoteHostEditor->setText(fields.host, false);
    addAndMakeVisible(*remoteHostEditor);

    remotePortLabel = makeOscLabel("Port:", "Remote Port:");
    addAndMakeVisible(*remotePortLabel);
    remotePortEditor = makeEditor("Remote Port", "(port number)", true);
    remotePortEditor->setText(fields.remotePort, false);
    addAndMakeVisible(*remotePortEditor);

    localPortLabel = makeOscLabel("Port:", "Local Port:");
    addAndMakeVisible(*localPortLabel);
    localPortEditor = makeEditor("Local Port", "(port number)", true);
    localPortEditor->setText(fields.localPort, false);
    addAndMakeVisible(*localPortEditor);

    connectButton = std::make_unique<juce::TextButton>("Connect Button");
    connectButton->setButtonText("Connect OSC");
    connectButton->addListener(this);
    addAndMakeVisible(*connectButton);

    disconnectButton = std::make_unique<juce::TextButton>("Disconnect Button");
    disconnectButton->setButtonText("Disconnect OSC");
    // Only a starting value; oscChanged() at the end of the constructor sets the OSC controls to
    // the link's real state.
    disconnectButton->setEnabled(false);
    disconnectButton->addListener(this);
    addAndMakeVisible(*disconnectButton);

    midiInLamp = std::make_unique<LinkLamp>("MIDI IN");
    midiOutLamp = std::make_unique<LinkLamp>("MIDI OUT");
    oscLamp = std::make_unique<LinkLamp>("OSC");
    for (auto* lamp : { midiInLamp.get(), midiOutLamp.get(), oscLamp.get() })
        addAndMakeVisible(*lamp);
    panelMenu->add("Rescan MIDI devices", [this] { core.getMidiDevices().rescan(); });
    panelMenu->addSeparator();
    panelMenu->add(
        "Quit", [] { juce::JUCEApplication::quit(); }, QuitShortcut::hint);
    // The cause is fetched from the core when the lamp asks, so it is not a stale copy. In states
    // other than missing the detail is empty.
    oscLamp->setDetail(
        [this]
        {
            return core.getOscStatus().state == LinkStatus::State::missing ? core.getOscFailure()
                                                                           : juce::String();
        });

    // A text editor would type the shortcut's character before the key reached this component.
    for (auto* editor : { remoteHostEditor.get(), remotePortEditor.get(), localPortEditor.get() })
    {
        // The matrix is not added as a listener here, so a space typed into a field stays text.
        editor->addKeyListener(zoom.get());
        editor->addKeyListener(&monitorWindow->shortcut);
        editor->addKeyListener(&quitShortcut);
    }

    // Listeners hear only of later changes, so the present state is fetched once by calling the
    // callbacks directly.
    chosenPortChanged();
    oscChanged();
    core.addListener(this);
    core.getMidiIn().addListener(this);
    core.getMidiOut().addListener(this);
    core.getTraffic().addListener(this);
    // Has to stay last: setting the size runs resized(), which dereferences the controls, the
    // lamps and the matrix without null checks.
    fitToMatrix();
}

// The core outlives this component, so it must forget the listener before the members its
// callbacks use are destroyed. The key listeners are raw pointers and are taken off while their
// objects still exist.
MainComponent::~MainComponent()
{
    core.getTraffic().removeListener(this);
    core.getMidiOut().removeListener(this);
    core.getMidiIn().removeListener(this);
    core.removeListener(this);
    removeKeyListener(kovClass.get());
    removeKeyListener(zoom.get());
    removeKeyListener(&monitorWindow->shortcut);
    removeKeyListener(&quitShortcut);
}

void MainComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xffd0d0d0));
}

void MainComponent::resized()
{
    // Only the MIDI row follows the width. At 610, half is 305: MIDI IN spans 85 to 300 and MIDI
    // OUT 390 to 605, which leaves 5 pixels at the right and 85 for each caption and its lamp. The
    // OSC row has fixed positions, with Disconnect OSC ending at 716.
    const auto half = getWidth() / 2;
    layoutBox->setBounds(85, 5, 200, 24);
    extCtrlButton->setBounds(305, 5, 100, 24);
    kovClass->setBounds(5, 112, kovClass->getWidth(), kovClass->getHeight());
    midiInBox->setBounds(85, 39, half - 90, 24);
    midiOutBox->setBounds(half + 85, 39, half - 90, 24);
    remoteHostLabel->setBounds(10, 73, 75, 24);
    remoteHostEditor->setBounds(89, 73, 125, 24);
    remotePortLabel->setBounds(224, 73, 75, 24);
    remotePortEditor->setBounds(303, 73, 50, 24);
    localPortLabel->setBounds(357, 73, 75, 24);
    localPortEditor->setBounds(436, 73, 50, 24);
    connectButton->setBounds(localPortEditor->getRight() + 20, 73, 100, 24);
    disconnectButton->setBounds(connectButton->getX() + 110, 73, 100, 24);

    // In the free space of the rows: left of each MIDI caption, right of Disconnect OSC.
    const auto lampY = [](const juce::Component& row)
    { return row.getY() + (row.getHeight() - LinkLamp::size) / 2; };
    // The lamps come last because they are placed from the positions of the captions, list boxes
    // and button set up above.
    midiInLamp->setTopLeftPosition(midiInLabel->getX() - LinkLamp::size - 2, lampY(*midiInBox));
    midiOutLamp->setTopLeftPosition(midiOutLabel->getX() - LinkLamp::size - 2, lampY(*midiOutBox));
    oscLamp->setTopLeftPosition(disconnectButton->getRight() + 8, lampY(*disconnectButton));
}

void MainComponent::mouseDown(const juce::MouseEvent& event)
{
    // A click on the panel's background gives the space bar back to the matrix.
    kovClass->grabKeyboardFocus();
    // The focus has already moved to the matrix, so a right-click does both.
    if (event.mods.isPopupMenu())
        panelMenu->show();
}

void MainComponent::comboBoxChanged(juce::ComboBox* box)
{
    if (box == layoutBox.get())
    {
        // The item texts are the MatrixLayouts constants themselves, so fromText() can map the
        // chosen one back. The core must switch first: fitToMatrix() reads the matrix's size, and
        // the new size of this component makes KovWindow refit the zoom.
        core.setLayout(
            MatrixLayouts::fromText(layoutBox->getItemText(layoutBox->getSelectedItemIndex())));
        fitToMatrix();
    }
}

void MainComponent::buttonClicked(juce::Button* button)
{
    if (button == extCtrlButton.get())
    {
        // The window is made once in the constructor and only shown here, so another click brings
        // the same one forward.
        extCtrlWindow->setVisible(true);
        extCtrlWindow->toFront(true);
    }
    else if (button == connectButton.get())
    {
        // The order is host, remote port, local port; all are text, so swapped ports would still
        // compile. The outcome is not taken from this call but arrives through oscChanged() or
        // oscAttemptFailed().
        core.connectOsc({ remoteHostEditor->getText(), remotePortEditor->getText(),
                          localPortEditor->getText() });
        // The host as it is used: without the white space around it.
        remoteHostEditor->setText(core.getOscFields().host, false);
    }
    else if (button == disconnectButton.get())
    {
        core.disconnectOsc();
    }
}

// The fields can be edited only while disconnected, and exactly one of the two buttons is enabled.
void MainComponent::showOscControls(bool connected)
{
    enableControl(*connectButton, !connected);
    enableControl(*disconnectButton, connected);
    for (auto* editor : { remoteHostEditor.get(), remotePortEditor.get(), localPortEditor.get() })
        enableControl(*editor, !connected);
}

// The focus has to move before setEnabled(), while the control can still be asked whether it or a
// child of it holds the focus.
void MainComponent::enableControl(juce::Component& control, bool enabled)
{
    // A disabled control gives its focus away to no component at all, and keys would then
    // reach neither the matrix nor the zoom.
    if (!enabled && control.hasKeyboardFocus(true))
        kovClass->grabKeyboardFocus();
    control.setEnabled(enabled);
}

void MainComponent::oscChanged()
{
    oscLamp->show(core.getOscStatus());
    // The lamp above follows the link even while the warning is open; only the controls wait. They
    // miss nothing, because the state is read afresh from the core once the box is dismissed.
    if (oscWarningShown)
        return;
    switch (core.getOscState())
    {
        case KovCore::OscState::connecting:
            // Both buttons are off, so an attempt under way can be neither repeated nor broken off
            // from the panel.
            for (auto* control : std::initializer_list<juce::Component*>{
                     connectButton.get(), disconnectButton.get(), remoteHostEditor.get(),
                     remotePortEditor.get(), localPortEditor.get() })
                enableControl(*control, false);
            break;
        case KovCore::OscState::connected:
            showOscControls(true);
            break;
        case KovCore::OscState::disconnected:
            showOscControls(false);
            break;
    }
}

void MainComponent::oscAttemptFailed(const juce::String& cause)
{
    // Set before the box is opened, since the asynchronous call returns at once and oscChanged()
    // may run while the box is still showing.
    oscWarningShown = true;
    juce::AlertWindow::showMessageBoxAsync(
        juce::MessageBoxIconType::WarningIcon, "No connection to remote host",
        "Check remote host name (or IP) and port numbers!\n" + cause.substring(0, 1).toUpperCase() +
            cause.substring(1),
        {}, nullptr,
        juce::ModalCallbackFunction::create(
            [safeThis = juce::Component::SafePointer<MainComponent>(this)](int)
            {
                // The box can outlive this component, for instance when the program quits with it
                // open; the SafePointer is null by then.
                if (safeThis == nullptr)
                    return;
                // Cleared first, or oscChanged() would return early and leave the controls as they
                // were.
                safeThis->oscWarningShown = false;
                safeThis->oscChanged();
            }));
}

// The callback does not say which port changed, so both lamps are refreshed.
void MainComponent::chosenPortChanged()
{
    midiInLamp->show(core.getMidiIn().getStatus());
    midiOutLamp->show(core.getMidiOut().getStatus());
}

void MainComponent::trafficArrived(TrafficLinkMask links)
{
    // True for traffic in either direction, which suits links with a single lamp. MIDI has a lamp
    // for each direction, so its bits are tested one by one below: a mask with only the incoming
    // MIDI bit flashes MIDI IN and leaves MIDI OUT alone.
    const auto passed = [links](TrafficLink link)
    {
        return (links & (trafficLinkBit(link, TrafficDirection::in) |
                         trafficLinkBit(link, TrafficDirection::out))) != 0;
    };
    if ((links & trafficLinkBit(TrafficLink::midi, TrafficDirection::in)) != 0)
        midiInLamp->flash();
    if ((links & trafficLinkBit(TrafficLink::midi, TrafficDirection::out)) != 0)
        midiOutLamp->flash();
    if (passed(TrafficLink::osc))
        oscLamp->flash();
    // The External Controller window exists from the constructor on, so its lamps can be flashed
    // whether or not it is visible.
    auto& slots = extCtrlWindow->content.slots;
    for (size_t i = 0; i < slots.size(); ++i)
        if (passed(slots[i]->slot.getTrafficLink()))
            slots[i]->lamp->flash();
}

void MainComponent::fitToMatrix()
{
    // Matches the matrix's place at (5, 112) in resized(): 5 pixels on either side, 112 above and
    // 4 below. A matrix of 600 by 500 gives 610 by 616. Moving the matrix there means changing
    // these sums too.
    setSize(kovClass->getWidth() + 10, kovClass->getHeight() + 116);
}
