#pragma once

#include "app/PanelMenu.h"
#include "app/QuitShortcut.h"
#include "app/WindowPlacement.h"
#include "app/ZoomController.h"
#include "core/KovCore.h"
#include "extctrl/ExtCtrlWindow.h"
#include "matrix/KovClass.h"
#include "monitor/MonitorWindow.h"
#include "widgets/LinkLamp.h"
#include "widgets/PaintBufferKeeper.h"
#include "widgets/PortChoiceBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The main window's content, a view of the core: the control panel above the matrix. The
    panel shows and changes the layout, MIDI IN and MIDI OUT, the OSC link's fields and state
    and each link's lamp; it opens the External Controller window and the Monitor, and holds
    the zoom of the windows. Message thread. */
class MainComponent : public juce::Component,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener,
                      private KovCore::Listener,
                      private ChosenPort::Listener,
                      private TrafficMonitor::Listener
{
public:
    /** Shows the core and follows it; the core must outlive this component. */
    explicit MainComponent(KovCore& core);
    ~MainComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;

    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;

    /** The main window became the active one: where nothing reports devices coming and going,
        the lists are read again now. */
    void mainWindowActivated() { core.rescanIfUnnoticed(); }

    KovCore& core;

    // The parts the main window reaches.
    std::unique_ptr<ExtCtrlWindow> extCtrlWindow;
    /** Where the windows go, and their zoom, whose shortcuts work wherever the focus is in
        this component. */
    std::unique_ptr<WindowPlacement> placement;
    std::unique_ptr<ZoomController> zoom;
    std::unique_ptr<KovClass> kovClass;
    /** The Monitor window ("Monitor…" in the panel menu, Ctrl + M), hidden until opened. */
    std::unique_ptr<MonitorWindow> monitorWindow;

private:
    /** Connected or not: the OSC controls enabled accordingly. */
    void showOscControls(bool connected);
    /** Enables or disables a control; a control that loses its focus by it hands the focus to
        the matrix, so that the space bar and the zoom keys keep working. */
    void enableControl(juce::Component& control, bool enabled);

    // KovCore::Listener
    /** The OSC controls and lamp follow the link: all disabled while connecting, and after a
        failed attempt until its warning box is dismissed. */
    void oscChanged() override;
    /** The warning box, with the cause as its third line; Disconnected once dismissed. */
    void oscAttemptFailed(const juce::String& cause) override;

    /** The lamps of MIDI IN and MIDI OUT show their ports. */
    void chosenPortChanged() override;
    /** The lamp of each link that traffic passed blinks. */
    void trafficArrived(TrafficLinkMask links) override;

    void fitToMatrix();

    /** No paint of the three windows may close a menu or list that is open. */
    PaintBufferKeeper paintBuffers;

    /** What a right-click on the panel's background opens. */
    std::unique_ptr<PanelMenu> panelMenu;

    // The controls, in the order in which they are created (their z-order).
    std::unique_ptr<juce::ComboBox> layoutBox;
    std::unique_ptr<PortChoiceBox> midiInBox, midiOutBox;
    std::unique_ptr<juce::Label> layoutLabel, midiInLabel, midiOutLabel;
    std::unique_ptr<juce::Label> remoteHostLabel;
    std::unique_ptr<juce::TextEditor> remoteHostEditor;
    std::unique_ptr<juce::Label> localPortLabel;
    std::unique_ptr<juce::TextEditor> localPortEditor;
    std::unique_ptr<juce::Label> remotePortLabel;
    std::unique_ptr<juce::TextEditor> remotePortEditor;
    std::unique_ptr<juce::TextButton> connectButton, disconnectButton, extCtrlButton;
    // Beside the captions of the MIDI lists and right of the OSC buttons.
    std::unique_ptr<LinkLamp> midiInLamp, midiOutLamp, oscLamp;

    bool oscWarningShown = false; // the controls wait until the warning box is dismissed
    /** Ctrl + Q in every window of the program. */
    QuitShortcut quitShortcut{ [] { juce::JUCEApplication::quit(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};
