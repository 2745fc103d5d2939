/*
 * Puts a ChosenPort through a table of short scripts, each run for inputs and for outputs, and
 * checks what it asks of its owner, the status it reports and the choice it leaves in the
 * settings. PortRun joins the virtual devices, the port and an owner that logs each request
 * instead of opening anything. A script adds devices, calls list() for the first listing and then
 * makes choices or lets devices vanish; the log must match the expected one in content and order.
 * A separate test counts the calls to a listener.
 */
#include "ports/ChosenPort.h"
#include "settings/AppSettings.h"
#include "support/TestSettings.h"
#include "support/VirtualMidiDevices.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
using State = LinkStatus::State;
using Direction = ChosenPort::Direction;

/** An owner that notes what the port asks of it: "open NAME #N" (N counts the devices of that
    name from 1, in list order), "close" and "close, farewell", "chosen". */
class RecordingOwner : public ChosenPort::Owner
{
public:
    // The owner receives identifiers only; the callback turns them into the "NAME #N" form, which
    // the table can state in advance.
    explicit RecordingOwner(std::function<juce::String(const juce::String&)> describe)
        : describeDevice(std::move(describe))
    {
    }

    bool openPort(const juce::MidiDeviceInfo& device) override
    {
        // Logged before the result is known, so an attempt that fails appears in the log as well.
        log.add("open " + describeDevice(device.identifier));
        return failing.count(device.identifier) == 0;
    }
    // The first argument is ignored; the log shows only whether a farewell was asked for.
    void closePort(const juce::String&, bool farewell) override
    {
        log.add(farewell ? "close, farewell" : "close");
    }
    void portChosen() override { log.add("chosen"); }

    juce::StringArray log;
    // Identifiers of the devices that openPort refuses; to take effect, one must be inserted
    // before the port tries it.
    std::set<juce::String> failing;

private:
    std::function<juce::String(const juce::String&)> describeDevice;
};

/** Virtual devices of one direction, a port chosen from them, and what it asked of its owner. */
struct PortRun
{
    // The members, the port among them, are built before the store is made fresh, and a test
    // writes its remembered choice later still. The port must therefore read the setting at
    // list(), not in its constructor.
    explicit PortRun(Direction d)
        : direction(d)
    {
        TestSettings::useFreshStore();
    }

    /** Adds a device named name; returns its identifier. */
    juce::String add(const juce::String& name)
    {
        const auto identifier = direction == Direction::input
                                    ? devices.addInput(name).getIdentifier()
                                    : devices.addOutput(name).getIdentifier();
        // Kept in the order of adding, which describe() relies on for its numbers. A vanished
        // device stays in here, so its number does not change.
        names.push_back({ identifier, name });
        return identifier;
    }

    // Changes the device only. The port learns of it through changed(), which lets a script make
    // several changes before one event.
    void vanish(const juce::String& identifier, bool gone)
    {
        if (direction == Direction::input)
            gone ? devices.findInput(identifier)->vanish()
                 : devices.findInput(identifier)->reappear();
        else
            gone ? devices.findOutput(identifier)->vanish()
                 : devices.findOutput(identifier)->reappear();
    }

    /** The device lists changed: as the program tells its ports. */
    bool changed(const juce::StringArray& vanished = {})
    {
        // The drop must come first: a device that is already back is then closed before the refill
        // finds it listed and opens it again. The result is the refill's, true in the cases where
        // it opened a device.
        port.dropVanished(vanished);
        return port.refill();
    }

    juce::String describe(const juce::String& identifier) const
    {
        // First finds the identifier's name, then counts the devices of that name up to and
        // including it. With Other, Synth, Synth added, the last one gives "Synth #2".
        juce::String name;
        int n = 0;
        for (const auto& [id, deviceName] : names)
            if (id == identifier)
                name = deviceName;
        for (const auto& [id, deviceName] : names)
        {
            if (deviceName == name)
                ++n;
            if (id == identifier)
                break;
        }
        return name + " #" + juce::String(n);
    }

    const Direction direction;
    // Declared before the port, as is the owner, because the port is built with both; in the
    // reverse order of destruction it also goes before them.
    VirtualMidiDevices devices;
    std::vector<std::pair<juce::String, juce::String>> names;
    RecordingOwner owner{ [this](const juce::String& id) { return describe(id); } };
    ChosenPort port{ devices, direction, owner, "chosen" };
};

struct Case
{
    const char* name;
    /** The choice stored before the start (none: the key is absent). */
    const char* remembered;
    // Acts on a fresh PortRun and may hold checks of its own for states in the middle of the run.
    std::function<void(PortRun&)> steps;
    juce::StringArray log;
    // The status expected after the steps, with the port's name in the next field.
    State state;
    const char* port;   // the status's
    const char* stored; // the setting afterwards; "<absent>" when never written
};

const std::vector<Case> cases = {
    { "nothing remembered",
      nullptr,
      [](PortRun& r)
      {
          r.add("Synth");
          EXPECT_FALSE(r.port.list());
      },
      {},
      State::off,
      "",
      "<absent>" },
    { "the first device of the remembered name opens at the listing",
      "Synth",
      [](PortRun& r)
      {
          r.add("Other");
          r.add("Synth");
          r.add("Synth");
          EXPECT_TRUE(r.port.list());
          // Other is at index 0, so the first Synth is at 1; the second, at 2, must not be taken.
          EXPECT_EQ(r.port.getChosenIndex(), 1);
      },
      { "open Synth #1" },
      State::connected,
      "Synth",
      "Synth" },
    { "a remembered device that is not listed stays the choice, missing",
      "Gone",
      [](PortRun& r)
      {
          r.add("Synth");
          EXPECT_FALSE(r.port.list());
          // The index is -1 because the choice is not in the list, while getChoice() still gives
          // its name.
          EXPECT_EQ(r.port.getChosenIndex(), -1);
          EXPECT_EQ(r.port.getChoice(), "Gone");
      },
      {},
      State::missing,
      "Gone",
      "Gone" },
    { "names compare exactly",
      "synth",
      [](PortRun& r)
      {
          r.add("Synth");
          r.port.list();
      },
      {},
      State::missing,
      "synth",
      "synth" },
    { "a device that cannot be opened stays closed, missing",
      "Synth",
      [](PortRun& r)
      {
          // add() returns the identifier, which is marked as failing before list() makes the first
          // attempt.
          r.owner.failing.insert(r.add("Synth"));
          EXPECT_FALSE(r.port.list());
      },
      { "open Synth #1" },
      State::missing,
      "Synth",
      "Synth" },
    { "the user's choices replace the device open and are stored",
      nullptr,
      [](PortRun& r)
      {
          r.add("Keys");
          r.add("Pads");
          r.port.list();
          r.port.choose("Pads");
          r.port.choose("Keys");
          // Choosing the open device again is still reported as "chosen" but opens nothing.
          // Between Pads and Keys no "close" is expected either: opening the next device takes the
          // place of closing the last.
          r.port.choose("Keys");
      },
      { "open Pads #1", "chosen", "open Keys #1", "chosen", "chosen" },
      State::connected,
      "Keys",
      "Keys" },
    { "choosing none closes with a farewell",
      "Keys",
      [](PortRun& r)
      {
          r.add("Keys");
          r.port.list();
          // Only the user's choice of none asks for a farewell. It is stored as the item's own
          // text, so it differs from a setting never written.
          r.port.choose(ChosenPort::noneItem);
      },
      { "open Keys #1", "close, farewell", "chosen" },
      State::off,
      "",
      "<< none >>" },
    { "a vanished device closes without a farewell and opens again when back",
      "Synth",
      [](PortRun& r)
      {
          const auto synth = r.add("Synth");
          r.port.list();
          r.vanish(synth, true);
          // The device is closed, and with no other Synth listed nothing can be opened, hence
          // false.
          EXPECT_FALSE(r.changed({ synth }));
          EXPECT_EQ(r.port.getStatus().state, State::missing);
          EXPECT_EQ(r.port.getDevices().size(), 0);
          r.vanish(synth, false);
          EXPECT_TRUE(r.changed());
      },
      { "open Synth #1", "close", "open Synth #1" },
      State::connected,
      "Synth",
      "Synth" },
    { "gone and back between two change events: opened again",
      "Synth",
      [](PortRun& r)
      {
          const auto synth = r.add("Synth");
          r.port.list();
          r.vanish(synth, true);
          r.vanish(synth, false);
          // The device is listed before and after, so the list alone shows no change; only its
          // identifier among the vanished makes the port close and reopen it.
          EXPECT_TRUE(r.changed({ synth }));
      },
      { "open Synth #1", "close", "open Synth #1" },
      State::connected,
      "Synth",
      "Synth" },
    { "two devices of one name take over from each other",
      "Synth",
      [](PortRun& r)
      {
          const auto first = r.add("Synth");
          r.add("Synth");
          r.port.list();
          r.vanish(first, true);
          // With the first gone, the second Synth is the first of that name in the list, so the
          // same refill opens it.
          EXPECT_TRUE(r.changed({ first }));
          r.vanish(first, false);
          // The choice goes back to the first of the name as soon as it is listed again, even
          // though the second is still open.
          EXPECT_TRUE(r.changed());
          EXPECT_EQ(r.port.getChosenIndex(), 0);
      },
      { "open Synth #1", "close", "open Synth #2", "open Synth #1" },
      State::connected,
      "Synth",
      "Synth" },
    { "another device listed changes nothing open",
      "Synth",
      [](PortRun& r)
      {
          r.add("Synth");
          r.port.list();
          r.add("Drums");
          EXPECT_FALSE(r.changed());
          EXPECT_EQ(r.port.getDevices().size(), 2);
      },
      { "open Synth #1" },
      State::connected,
      "Synth",
      "Synth" },
    { "nothing is listed or opened before the first listing",
      "Synth",
      [](PortRun& r)
      {
          r.add("Synth");
          // Before list() a change event does nothing: the status stays off although a choice is
          // stored and its device exists.
          EXPECT_FALSE(r.changed());
          EXPECT_FALSE(r.port.isListed());
      },
      {},
      State::off,
      "",
      "Synth" },
    { "closed at the end without a farewell",
      "Synth",
      [](PortRun& r)
      {
          r.add("Synth");
          r.port.list();
          // Closes the device but leaves the status at connected, as the expected state below
          // shows.
          r.port.close();
          EXPECT_FALSE(r.port.isOpen());
      },
      { "open Synth #1", "close" },
      State::connected,
      "Synth",
      "Synth" },
};

// One table for every list that chooses a MIDI port (MIDI IN, MIDI OUT, the slots' two each),
// run for inputs and for outputs.
TEST(ChosenPort, KeepsTheChoiceByNameAndOpensClosesAndReopensItsDevice)
{
    for (const auto direction : { Direction::input, Direction::output })
        for (const auto& c : cases)
        {
            const auto what =
                juce::String(direction == Direction::input ? "input: " : "output: ") + c.name;
            // A new run for each case and direction, with a fresh store, so no choice carries over
            // from the case before.
            PortRun r(direction);
            // Has to follow the construction of the run, which empties the store. For a null
            // pointer the key stays absent, as the first case needs.
            if (c.remembered != nullptr)
                AppSettings::writeValue("chosen", c.remembered);
            c.steps(r);
            EXPECT_EQ(r.owner.log, c.log) << what << ": " << r.owner.log.joinIntoString("; ");
            // The status as it was last told: close() at the end tells nobody.
            EXPECT_EQ(r.port.getStatus().state, c.state) << what;
            EXPECT_EQ(r.port.getStatus().port, c.port) << what;
            EXPECT_EQ(AppSettings::readValue("chosen", "<absent>"), c.stored) << what;
        }
}

TEST(ChosenPort, ListenersHearEveryChangeAndTheTimeMovesOnlyWithTheStatus)
{
    PortRun r(Direction::output);
    struct Counter : ChosenPort::Listener
    {
        void chosenPortChanged() override { ++count; }
        int count = 0;
    } counter;
    // Added before the first listing, so that list() is the first change counted.
    r.port.addListener(&counter);
    const auto synth = r.add("Synth");
    AppSettings::writeValue("chosen", "Synth");
    r.port.list();
    EXPECT_EQ(counter.count, 1);
    const auto since = r.port.getStatus().since;
    // Lets the clock move on, so that a time wrongly renewed by the refill would differ from the
    // one kept.
    juce::Thread::sleep(20);
    r.changed();
    EXPECT_EQ(counter.count, 2) << "a refill is told";
    EXPECT_EQ(r.port.getStatus().since, since) << "nothing changed for the lamp";
    r.vanish(synth, true);
    r.changed({ synth });
    // Two calls before, plus one for dropVanished() and one for refill(), make 4.
    EXPECT_EQ(counter.count, 4) << "the drop and the refill";
    EXPECT_GT(r.port.getStatus().since, since);
    // The counter is declared after the run and destroyed before it, so the port must not keep a
    // pointer to it.
    r.port.removeListener(&counter);

    r.devices.setUnavailableReason("no MIDI here");
    // The reason is read from the port only after a refill has followed the change in the devices.
    r.changed();
    EXPECT_EQ(r.port.getUnavailableReason(), "no MIDI here");
}
} // namespace
