#pragma once

#include "midi/MidiDevices.h"
#include "ports/LinkStatus.h"

#include <juce_core/juce_core.h>

/** One MIDI port chosen by name, as MIDI IN, MIDI OUT and each Launchpad slot's two lists
    choose it: the choice, the devices it is chosen from, the device open for it, and its
    status. A choice kept apart from its control, as JUCE's device selector is apart from its
    device manager: a list on the screen shows it and changes it through choose().

    The choice is a device's name ("<< none >>" or empty for none), remembered under its
    settings key; the device used is the first listed of that name. A chosen device that is not
    listed stays the choice and shows as missing until it is listed again, when it is opened as
    a choice opens it; a port on a device that went away is closed, and opened again when the
    device is back. What opening and closing mean (enable an input, open a port, start a
    Launchpad's session) is the owner's.

    Message thread. */
class ChosenPort
{
public:
    enum class Direction
    {
        input,
        output
    };

    /** The item that chooses no device; a settings value of it, or empty, chooses none. */
    static inline const juce::String noneItem = "<< none >>";

    /** Whether a choice names a device, listed or not: neither empty nor "<< none >>". */
    static bool isDeviceChoice(const juce::String& choice);

    /** What the port's user does. */
    class Owner
    {
    public:
        /** Opens device for this port in place of the one open, if any, which is closed with
            its farewell (the order is the owner's); false when it cannot be opened (it stays
            closed, and nobody is told). */
        virtual bool openPort(const juce::MidiDeviceInfo& device) = 0;
        /** Closes the device with this identifier, which openPort opened. farewell is true when
            the port is chosen away, false when its device went away or the program ends. */
        virtual void closePort(const juce::String& identifier, bool farewell) = 0;
        /** After a choice made with choose(). */
        virtual void portChosen() {}

    protected:
        ~Owner() = default;
    };

    /** Hears every change of the list, the choice, the device open or the status. */
    class Listener
    {
    public:
        virtual void chosenPortChanged() = 0;

    protected:
        ~Listener() = default;
    };

    /** The devices and the owner must outlive the port. Nothing is listed or open yet. */
    ChosenPort(MidiDevices& devices, Direction direction, Owner& owner,
               const juce::String& settingsKey);

    /** The first listing (the start-up scan): reads the remembered choice, lists the devices
        and opens the chosen one. True when it opened one. */
    bool list();

    /** The user's choice of the device named name (or none): closes the device open, unless it
        is the one named, opens the named one and stores the choice; then the owner's
        portChosen. */
    void choose(const juce::String& name);

    /** The devices changed: a port on a device that went away is closed (the choice stays). The
        first step, for every port, before any refill. */
    void dropVanished(const juce::StringArray& vanished);
    /** The second step: a listed port reads the devices again, keeping its choice without
        storing it, and opens its chosen device where that is listed and not open. True when it
        opened one. Nothing before the first listing. */
    bool refill();

    /** Closes the device open, without a farewell: the program ends. */
    void close();

    bool isListed() const noexcept { return listed; }
    /** The devices of the last listing, in the system's order. */
    const juce::Array<juce::MidiDeviceInfo>& getDevices() const noexcept { return devices; }
    /** The choice: a device's name, "<< none >>" or empty. */
    const juce::String& getChoice() const noexcept { return choice; }
    /** The index in getDevices() of the chosen device, or -1 where it is not listed. */
    int getChosenIndex() const;
    bool isOpen() const noexcept { return openIdentifier.isNotEmpty(); }
    /** Connected while open, missing while the choice names a device that is not open, off
        otherwise; the port is the chosen name. */
    const LinkStatus& getStatus() const noexcept { return status; }
    /** Why no device can be listed (MidiDevices::getUnavailableReason) at the last listing. */
    const juce::String& getUnavailableReason() const noexcept { return unavailableReason; }

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

private:
    juce::Array<juce::MidiDeviceInfo> readDevices() const;
    /** Lists the devices and opens the choice, as list and refill do. */
    bool fill();
    /** Opens the first of candidates named as the choice unless it is the one open, or closes
        the one open where none is named so; true when it opened one. */
    bool openChoice(const juce::Array<juce::MidiDeviceInfo>& candidates);
    void closeOpen(bool farewell);
    void changed();

    MidiDevices& midiDevices;
    const Direction direction;
    Owner& owner;
    const juce::String settingsKey;

    bool listed = false;
    juce::Array<juce::MidiDeviceInfo> devices;
    juce::String choice;
    juce::String openIdentifier;
    juce::String unavailableReason;
    LinkStatus status;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE(ChosenPort)
};
