#include "app/MainComponent.h"
#include "codec/OscCodec.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "support/EngineFixture.h"
#include "support/ForwardingMidiDevices.h"
#include "support/MessagePump.h"
#include "support/OscBytes.h"
#include "support/PadForwarder.h"
#include "support/PanelControls.h"
#include "support/StdoutCapture.h"
#include "support/TestCore.h"
#include "support/TestSettings.h"
#include "support/UdpPeer.h"
#include "support/VirtualMidiDevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The main component's OSC link on real loopback sockets, with a plain UDP socket as the
// remote host; the main component runs on virtual MIDI devices and is driven through its
// controls.

namespace
{
using OscBytes::Bytes;

using OscBytes::concat;
using OscBytes::text;

Bytes midiWordMessage(const std::string& paddedAddress, Bytes word)
{
    return concat({ text(paddedAddress), text(std::string(",m\0\0", 4)), word });
}

Bytes blobMessage(const std::string& paddedAddress, const Bytes& data)
{
    return concat({ text(paddedAddress), text(std::string(",b\0\0", 4)),
                    OscCodec::putBlob((uint32_t) data.size(), data.data()) });
}

const std::string midi1("/midi1\0\0", 8), midi3("/midi3\0\0", 8), midi4("/midi4\0\0", 8),
    midi("/midi\0\0\0", 8);
const Bytes layoutRequest = { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0, 0, 0xF7 };
const Bytes pingRequest = { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x0F, 0xF7 };
const Bytes layoutInformation(layoutInfo16.begin(), layoutInfo16.end());
const Bytes acknowledge(acknowledgeBytes.begin(), acknowledgeBytes.end());

/** Runs the message loop until the peer has the layout information on any address, skipping
    what comes before it; false after 2 s. */
bool receivedLayoutInformation(const UdpPeer& peer)
{
    return pumpUntil(
        [&]
        {
            const auto datagram = peer.tryReceive();
            return datagram && datagram->size() > 8 &&
                   *datagram == blobMessage(std::string(datagram->begin(), datagram->begin() + 8),
                                            layoutInformation);
        });
}

/** The alert window on the desktop, if one is showing. */
juce::AlertWindow* findAlert()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
            return alert;
    return nullptr;
}

/** Records the texts of every alert window made while it is the default look and feel. */
class AlertRecorder : public juce::LookAndFeel_V4
{
public:
    AlertRecorder() { juce::LookAndFeel::setDefaultLookAndFeel(this); }
    ~AlertRecorder() override { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }

    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3,
                                         juce::MessageBoxIconType iconType, int numButtons,
                                         juce::Component* associatedComponent) override
    {
        titles.add(title);
        messages.add(message);
        return LookAndFeel_V4::createAlertWindow(title, message, button1, button2, button3,
                                                 iconType, numButtons, associatedComponent);
    }

    juce::StringArray titles, messages;
};

/** A fresh store, the sequencer's virtual MIDI output remembered, a main component started on
    virtual devices, and a remote host at the peer's port. */
class PanelOscLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestSettings::useFreshStore();
        sequencerOut = &devices.addOutput("Sequencer");
        AppSettings::getSettingsFile()->setValue(SettingsKeys::midiOut, "Sequencer");
        core = coreOn(devices);
        main = std::make_unique<MainComponent>(*core);
        panel = std::make_unique<PanelControls>(*main);
        ASSERT_TRUE(waitForStartUp(*main, devices));
        localPort = freePort();
        setFields("127.0.0.1", localPort, peer.localPort);
        sequencerOut->clear();
    }

    void TearDown() override
    {
        // A warning box that a failed test left open would be taken for the next test's.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpUntil([] { return findAlert() == nullptr; });
        panel.reset();
        main.reset();
        core.reset();
    }

    void setFields(const juce::String& host, int local, int remote)
    {
        setTexts(host, local > 0 ? juce::String(local) : juce::String(),
                 remote > 0 ? juce::String(remote) : juce::String());
    }

    void setTexts(const juce::String& host, const juce::String& local, const juce::String& remote)
    {
        panel->remoteHostEditor.setText(host);
        panel->localPortEditor.setText(local);
        panel->remotePortEditor.setText(remote);
    }

    enum class State
    {
        disconnected,
        connecting,
        connected
    };

    State controls() const
    {
        const bool connect = panel->connectButton.isEnabled();
        const bool disconnect = panel->disconnectButton.isEnabled();
        const bool editors = panel->remoteHostEditor.isEnabled() &&
                             panel->remotePortEditor.isEnabled() &&
                             panel->localPortEditor.isEnabled();
        if (connect && editors && !disconnect)
            return State::disconnected;
        if (!connect && !disconnect && !panel->remoteHostEditor.isEnabled())
            return State::connecting;
        if (!connect && disconnect && !panel->remoteHostEditor.isEnabled())
            return State::connected;
        ADD_FAILURE() << "controls in no state of the link";
        return State::disconnected;
    }

    /** Connects, and waits for the layout information that the link sends once open, on the
        address of the last port received. */
    void connect()
    {
        ASSERT_TRUE(click(panel->connectButton));
        ASSERT_TRUE(pumpUntil([this] { return controls() == State::connected; }))
            << "not connected";
        ASSERT_TRUE(receivedLayoutInformation(peer)) << "the link announced no layout";
    }

    void disconnect()
    {
        ASSERT_TRUE(click(panel->disconnectButton));
        ASSERT_EQ(controls(), State::disconnected);
    }

    std::vector<Bytes> sequencerBytes() const
    {
        std::vector<Bytes> all;
        for (const auto& bytes : sequencerOut->sentBytes())
            all.emplace_back(bytes.begin(), bytes.end());
        return all;
    }

    MatrixEngine& matrix() { return core->getEngine(); }

    VirtualMidiDevices devices; // outlives the core
    VirtualMidiOutput* sequencerOut = nullptr;
    std::unique_ptr<KovCore> core;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<PanelControls> panel;
    UdpPeer peer;
    int localPort = 0;
};

TEST_F(PanelOscLink, ConnectStoresTheFieldsAndAnnouncesTheLayoutOnEachLinkOnce)
{
    // The host is used and stored without the spaces around it.
    panel->remoteHostEditor.setText(" \t127.0.0.1  ");
    // Read as the click's handling ends (onClick runs after the listeners): the lookup of a
    // dotted address may answer, and the link connect, while click() still runs the loop.
    State atClick = State::disconnected;
    panel->connectButton.onClick = [&] { atClick = controls(); };
    ASSERT_TRUE(click(panel->connectButton));
    panel->connectButton.onClick = nullptr;
    EXPECT_EQ(atClick, State::connecting) << "the attempt completes later";
    EXPECT_EQ(panel->remoteHostEditor.getText(), "127.0.0.1");
    auto* settings = AppSettings::getSettingsFile();
    EXPECT_EQ(settings->getValue(SettingsKeys::oscRemoteHost), "127.0.0.1");
    EXPECT_EQ(settings->getValue(SettingsKeys::oscPortRead), juce::String(localPort));
    EXPECT_EQ(settings->getValue(SettingsKeys::oscPortWrite), juce::String(peer.localPort));
    EXPECT_EQ(sequencerBytes(), std::vector<Bytes>{ layoutInformation });

    ASSERT_TRUE(pumpUntil([this] { return controls() == State::connected; }));
    // The press announced the layout on MIDI, the open link on OSC: one each.
    EXPECT_EQ(peer.receiveFor(50), std::vector<Bytes>{ blobMessage(midi1, layoutInformation) });
    EXPECT_EQ(sequencerBytes(), std::vector<Bytes>{ layoutInformation });

    matrix().sendButtonEvent(3, 5, 127);
    EXPECT_EQ(peer.receiveNext(), midiWordMessage(midi1, { 0x93, 0x05, 0x7F, 0x00 }));
    EXPECT_EQ(sequencerBytes().back(), (Bytes{ 0x93, 0x05, 0x7F }));

    // Disconnect stops the traffic both ways.
    disconnect();
    matrix().sendButtonEvent(3, 5, 0);
    peer.sendTo(localPort, midiWordMessage(midi1, { 0x90, 0x01, 0x7F, 0x00 }));
    EXPECT_TRUE(peer.receiveFor(100).empty());
    EXPECT_EQ(matrix().getLed(1, 0), LedColours::off);
    EXPECT_EQ(sequencerBytes().back(), (Bytes{ 0x93, 0x05, 0x00 })) << "MIDI goes on";
}

// The box keeps its title and message and names the cause on a third line; the same cause is
// printed as one "[OSC]" line. Afterwards the controls are back and no socket is left open.
TEST_F(PanelOscLink, FailedConnectionsNameTheirCause)
{
    AlertRecorder alerts;
    UdpPeer busy("0.0.0.0");
    const auto spare = juce::String(freePort());
    const auto remote = juce::String(peer.localPort);
    const juce::String remoteRange = "remote port must be 1-65535";
    const juce::String localRange = "local port must be 1-65535";
    const struct
    {
        const char* name;
        juce::String host, local, remote, cause;
    } cases[] = {
        // A name with an empty label: the resolver refuses it without asking a name server.
        { "unknown host", "no-such-host..invalid", spare, remote,
          "host \"no-such-host..invalid\" could not be found" },
        { "empty host", "", spare, remote,
          "enter the sequencer's host name or address, e.g. 127.0.0.1" },
        { "busy local port", "127.0.0.1", juce::String(busy.localPort), remote,
          "cannot listen on local port " + juce::String(busy.localPort) + ": it is in use" },
        { "empty local port", "127.0.0.1", "", remote, localRange },
        { "empty remote port", "127.0.0.1", spare, "", remoteRange },
        { "remote port 65536 + n is not cut to n", "127.0.0.1", spare,
          juce::String(65536 + peer.localPort), remoteRange },
        { "remote port 0", "127.0.0.1", spare, "0", remoteRange },
        { "remote port beyond the int range", "127.0.0.1", spare, "999999999999", remoteRange },
        { "negative local port", "127.0.0.1", "-" + spare, remote, localRange },
        { "local port without digits", "127.0.0.1", "x" + spare, remote, localRange },
    };

    for (const auto& c : cases)
    {
        setTexts(c.host, c.local, c.remote);
        captureStdout();
        click(panel->connectButton);
        juce::AlertWindow* alert = nullptr;
        const bool shown = pumpUntil([&] { return (alert = findAlert()) != nullptr; }, 10000);
        const auto printed = capturedStdout();
        ASSERT_TRUE(shown) << c.name;
        EXPECT_EQ(printed, "[OSC] " + c.cause + "\n") << c.name;
        ASSERT_FALSE(alerts.messages.isEmpty()) << c.name;
        EXPECT_EQ(alerts.titles[alerts.titles.size() - 1], "No connection to remote host");
        EXPECT_EQ(alerts.messages[alerts.messages.size() - 1],
                  "Check remote host name (or IP) and port numbers!\n" +
                      c.cause.substring(0, 1).toUpperCase() + c.cause.substring(1))
            << c.name;
        EXPECT_EQ(controls(), State::connecting) << c.name << ": until the box is dismissed";

        alert->triggerButtonClick("OK");
        EXPECT_TRUE(pumpUntil([&] { return findAlert() == nullptr; })) << c.name;
        EXPECT_EQ(controls(), State::disconnected) << c.name;
        matrix().sendButtonEvent(0, 1, 127);
        EXPECT_TRUE(peer.receiveFor(20).empty()) << c.name << ": no link";
        EXPECT_TRUE(UdpPeer("127.0.0.1", spare.getIntValue()).bound)
            << c.name << ": no socket left open";
    }
}

// A port text is read as the C library's atoi reads it: what follows the number does not
// count, and white space before it is skipped.
TEST_F(PanelOscLink, PortTextsAreReadAsAtoiReadsThem)
{
    const struct
    {
        const char* name;
        juce::String local, remote;
    } cases[] = {
        { "letters after the digits", juce::String(localPort) + "a",
          juce::String(peer.localPort) + "x9" },
        { "white space and a sign before them", " \t+" + juce::String(localPort),
          "  " + juce::String(peer.localPort) },
    };
    for (const auto& c : cases)
    {
        setTexts("127.0.0.1", c.local, c.remote);
        connect();
        peer.sendTo(localPort, midiWordMessage(midi1, { 0x90, 0x02, 0x7F, 0x00 }));
        ASSERT_TRUE(pumpUntil([&] { return matrix().getLed(2, 0) == LedColours::yellow; }))
            << c.name << ": the local port";
        matrix().sendButtonEvent(0, 2, 127);
        EXPECT_EQ(peer.receiveNext(), midiWordMessage(midi1, { 0x90, 0x02, 0x7F, 0x00 }))
            << c.name << ": the remote port";
        disconnect();
        matrix().processMessage(juce::MidiMessage(0x90, 0x02, 0x00));
    }
}

TEST_F(PanelOscLink, MidiOverOscDrivesTheMatrixAndRepliesFollowTheAddress)
{
    connect();
    auto& kov = matrix();

    peer.sendTo(localPort, midiWordMessage(midi3, { 0x90, 0x05, 0x7F, 0x00 }));
    ASSERT_TRUE(pumpUntil([&] { return kov.getLed(5, 0) == LedColours::yellow; }));
    kov.sendButtonEvent(0, 5, 127);
    EXPECT_EQ(peer.receiveNext(), midiWordMessage(midi3, { 0x90, 0x05, 0x7F, 0x00 }));

    // Requests as blobs are answered as blobs, on the address they came on ("/midi" is port 0).
    peer.sendTo(localPort, blobMessage(midi, layoutRequest));
    EXPECT_EQ(peer.receiveNext(), blobMessage(midi1, layoutInformation));
    peer.sendTo(localPort, blobMessage(midi3, pingRequest));
    EXPECT_EQ(peer.receiveNext(), blobMessage(midi3, acknowledge));

    // A bundle's messages are all applied; a first argument other than 'm' or 'b' is ignored.
    const auto note = midiWordMessage(midi1, { 0x92, 0x07, 0x01, 0x00 });
    const auto ignored = concat(
        { text(midi1), text(std::string(",im\0", 4)), { 0, 0, 0, 1 }, { 0x92, 0x08, 0x7F, 0x00 } });
    peer.sendTo(localPort, concat({ text(std::string("#bundle\0", 8)), OscCodec::putWord(0),
                                    OscCodec::putWord(1), OscCodec::putWord((uint32_t) note.size()),
                                    note, OscCodec::putWord((uint32_t) ignored.size()), ignored }));
    ASSERT_TRUE(pumpUntil([&] { return kov.getLed(7, 2) == LedColours::green; }));
    EXPECT_EQ(kov.getLed(8, 2), LedColours::off);

    // A malformed packet prints its line and changes nothing.
    captureStdout();
    peer.sendTo(localPort, text(std::string(",m\0\0", 4)));
    peer.sendTo(localPort, midiWordMessage(midi1, { 0x90, 0x09, 0x40, 0x00 }));
    const bool applied = pumpUntil([&] { return kov.getLed(9, 0) == LedColours::red; });
    const auto printed = capturedStdout();
    EXPECT_TRUE(applied) << "the link stays open after a malformed packet";
    EXPECT_EQ(printed, "[OSC] received packet with unsupported format!\n");

    // With no MIDI output the route reaches the link only; a new connection keeps the reply
    // port of the last message received ("/midi1" since the bundle).
    disconnect();
    panel->midiOutBox.setSelectedId(-1, juce::sendNotificationSync);
    sequencerOut->clear();
    peer.sendTo(localPort, midiWordMessage(midi3, { 0x90, 0x0A, 0x7F, 0x00 })); // not received
    pumpFor(50);
    connect();
    kov.sendButtonEvent(1, 2, 127);
    EXPECT_EQ(peer.receiveNext(), midiWordMessage(midi1, { 0x91, 0x02, 0x7F, 0x00 }));
    EXPECT_TRUE(sequencerOut->messages().empty());
    EXPECT_EQ(kov.getLed(10, 0), LedColours::off);
}

// An empty blob is a MIDI message all the same: it sets the reply port before it is found to
// give nothing to hand on.
TEST_F(PanelOscLink, AnEmptyBlobOnMidi4MovesTheRepliesToMidi4AndHandsNothingOn)
{
    connect();
    peer.sendTo(localPort, blobMessage(midi4, {}));

    // Button events go out on "/midi1" until the blob has been handled, then on "/midi4".
    const auto onMidi4 = midiWordMessage(midi4, { 0x90, 0x04, 0x7F, 0x00 });
    std::vector<Bytes> events;
    const bool moved = pumpUntil(
        [&]
        {
            while (auto datagram = peer.tryReceive())
                events.push_back(*datagram);
            if (!events.empty() && events.back() == onMidi4)
                return true;
            matrix().sendButtonEvent(0, 4, 127);
            return false;
        });
    ASSERT_TRUE(moved) << events.size() << " events, the last on "
                       << (events.empty() ? std::string("nothing")
                                          : std::string((const char*) events.back().data()));
}

// An empty datagram is no packet: nothing is printed, and the datagram after it is handled.
TEST_F(PanelOscLink, AnEmptyDatagramBetweenTwoMidiDatagramsIsSkippedSilently)
{
    connect();
    captureStdout();
    peer.sendTo(localPort, midiWordMessage(midi1, { 0x90, 0x0C, 0x7F, 0x00 }));
    peer.sendTo(localPort, {});
    peer.sendTo(localPort, midiWordMessage(midi1, { 0x90, 0x0D, 0x7F, 0x00 }));
    const bool applied = pumpUntil(
        [this]
        {
            return matrix().getLed(12, 0) == LedColours::yellow &&
                   matrix().getLed(13, 0) == LedColours::yellow;
        });
    pumpFor(20);
    const auto printed = capturedStdout();
    EXPECT_TRUE(applied);
    EXPECT_EQ(printed, "");
}

TEST_F(PanelOscLink, AWildcardAddressIsHandledOncePerMatchingEntry)
{
    connect();
    peer.sendTo(localPort, midiWordMessage(std::string("/midi*\0\0", 8), { 0xF0, 0, 0, 0 }));
    peer.sendTo(localPort, blobMessage(std::string("/midi*\0\0", 8), pingRequest));
    std::vector<Bytes> answers;
    pumpUntil(
        [&]
        {
            while (auto datagram = peer.tryReceive())
                answers.push_back(*datagram);
            return answers.size() >= 5;
        });
    const std::string addresses[] = { "/midi1", "/midi1", "/midi2", "/midi3", "/midi4" };
    ASSERT_EQ(answers.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(answers[i], blobMessage(addresses[i] + std::string("\0\0", 2), acknowledge))
            << "answer " << i;
    matrix().sendButtonEvent(0, 0, 127);
    EXPECT_EQ(peer.receiveNext(), midiWordMessage(midi4, { 0x90, 0x00, 0x7F, 0x00 }));
}

// Each wake-up of the message loop reads at most 25 datagrams; the rest wait in the socket,
// which stays readable, for the next one.
TEST_F(PanelOscLink, AtMostTwentyFiveDatagramsAreHandledPerWakeUp)
{
    const auto before = juce::LinuxEventLoopInternal::getRegisteredFds();
    connect();
    auto after = juce::LinuxEventLoopInternal::getRegisteredFds();
    std::vector<int> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u) << "the link's socket is watched by the event loop";

    for (int i = 0; i < 30; ++i)
        peer.sendTo(localPort, blobMessage(midi1, layoutRequest));
    const auto answersWithoutTheLoop = [&](size_t expected)
    {
        std::vector<Bytes> answers;
        const auto end = juce::Time::getMillisecondCounter() + 500;
        while (juce::Time::getMillisecondCounter() < end && answers.size() <= expected)
        {
            if (auto datagram = peer.tryReceive())
                answers.push_back(*datagram);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return answers.size();
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // all 30 in the socket
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(added[0]);
    EXPECT_EQ(answersWithoutTheLoop(25), 25u);
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(added[0]);
    EXPECT_EQ(answersWithoutTheLoop(5), 5u);

    disconnect();
    EXPECT_EQ(juce::LinuxEventLoopInternal::getRegisteredFds(), before)
        << "the socket is no longer watched once closed";
}

/** Every file of the fuzzer's seed corpus. */
std::vector<Bytes> fuzzCorpus()
{
    std::vector<Bytes> corpus;
    for (const auto& entry : std::filesystem::directory_iterator(KOV_FUZZ_CORPUS))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return corpus;
}

// Whatever arrives, no JUCE assertion fires (in the Debug build the test main fails the test on
// one) and the sanitizers find nothing: the fuzzer's corpus and every cut of it, every status
// byte as a MIDI word, and blobs of one and two bytes and of three with every first byte.
TEST_F(PanelOscLink, NoDatagramTripsAnAssertion)
{
    connect();
    std::vector<Bytes> datagrams;
    for (const auto& seed : fuzzCorpus())
        for (size_t size = 0; size <= seed.size(); ++size)
            datagrams.emplace_back(seed.begin(), seed.begin() + (long) size);
    EXPECT_GE(datagrams.size(), 16u);
    for (int first = 0; first < 256; ++first)
    {
        const auto b = (uint8_t) first;
        for (const Bytes& word : { Bytes{ b, 0x05, 0x7F, 0x00 }, Bytes{ b, 0x80, 0xFF, 0xFF } })
            datagrams.push_back(midiWordMessage(midi1, word));
        datagrams.push_back(blobMessage(midi1, { b, 0x60, 0x7F }));
        for (int second = 0; second < 256; ++second)
            datagrams.push_back(blobMessage(midi1, { b, (uint8_t) second }));
        datagrams.push_back(blobMessage(midi1, { b }));
    }

    // In batches, each ended by a ping whose answer shows the batch handled.
    captureStdout();
    const auto acknowledgeOnMidi1 = blobMessage(midi1, acknowledge);
    constexpr size_t batch = 200;
    for (size_t start = 0; start < datagrams.size(); start += batch)
    {
        for (size_t i = start; i < std::min(start + batch, datagrams.size()); ++i)
            peer.sendTo(localPort, datagrams[i]);
        peer.sendTo(localPort, blobMessage(midi1, pingRequest));
        bool answered = false;
        pumpUntil(
            [&]
            {
                while (auto datagram = peer.tryReceive())
                    answered |= *datagram == acknowledgeOnMidi1;
                return answered;
            },
            5000);
        ASSERT_TRUE(answered) << "batch from datagram " << start;
    }
    capturedStdout();
    EXPECT_EQ(controls(), State::connected);
}

/** The host, a free local port and the peer's port as the remote port. */
void fillOscFields(PanelControls& panel, const juce::String& host, const UdpPeer& peer)
{
    panel.remoteHostEditor.setText(host);
    panel.localPortEditor.setText(juce::String(freePort()));
    panel.remotePortEditor.setText(juce::String(peer.localPort));
}

TEST(OscLinkAtStart, ConnectPressedDuringTheStartUpSequenceConnects)
{
    TestSettings::useFreshStore();
    VirtualMidiDevices devices;
    UdpPeer peer;
    auto core = coreOn(devices);
    auto main = std::make_unique<MainComponent>(*core);
    PanelControls panel(*main);
    fillOscFields(panel, "localhost", peer);
    ASSERT_EQ(panel.midiOutBox.getItemText(0), "<< device scan running >>");
    main->buttonClicked(&panel.connectButton);

    EXPECT_TRUE(pumpUntil([&] { return panel.disconnectButton.isEnabled(); }));
    EXPECT_TRUE(waitForStartUp(*main, devices));
    peer.receiveFor(20); // the layout information, once or twice: at the open and the scan's end
    core->getEngine().sendButtonEvent(0, 0, 127);
    EXPECT_EQ(peer.receiveNext(), midiWordMessage(midi1, { 0x90, 0x00, 0x7F, 0x00 }));
}

// A link connected at the quit connects again at the next start and announces the layout at
// once; Disconnect OSC forgets it, and a settings file without the key starts disconnected. A
// reconnection that fails shows no box: the controls come back at once, the lamp shows the link
// missing with the cause, and the link stays remembered for the next start.
TEST(OscLinkAtStart, ALinkConnectedAtTheQuitConnectsAgainAtTheNextStart)
{
    TestSettings::useFreshStore();
    VirtualMidiDevices devices;
    UdpPeer peer;
    const auto local = juce::String(freePort());
    const auto remote = juce::String(peer.localPort);
    auto* settings = AppSettings::getSettingsFile();
    settings->setValue(SettingsKeys::oscRemoteHost, "127.0.0.1");
    settings->setValue(SettingsKeys::oscPortRead, local);
    settings->setValue(SettingsKeys::oscPortWrite, remote);

    const auto run = [&](const std::function<void(MainComponent&, PanelControls&)>& check)
    {
        auto core = coreOn(devices);
        auto main = std::make_unique<MainComponent>(*core);
        PanelControls panel(*main);
        ASSERT_TRUE(waitForStartUp(*main, devices));
        check(*main, panel);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        main.reset();
        core.reset();
        pumpFor(10);
    };
    const auto connected = [](PanelControls& panel)
    { return pumpUntil([&] { return panel.disconnectButton.isEnabled(); }); };

    run(
        [&](MainComponent&, PanelControls& panel)
        {
            pumpFor(50);
            EXPECT_TRUE(panel.connectButton.isEnabled()) << "no key: not connected";
            ASSERT_TRUE(click(panel.connectButton));
            ASSERT_TRUE(connected(panel));
            EXPECT_EQ(settings->getValue(SettingsKeys::oscConnected), "1");
        });
    peer.receiveFor(20);

    run(
        [&](MainComponent&, PanelControls& panel)
        {
            ASSERT_TRUE(connected(panel)) << "connected again without a press";
            EXPECT_TRUE(receivedLayoutInformation(peer));
            EXPECT_TRUE(panel.lamp("OSC").getTooltip().startsWith(
                "OSC: 127.0.0.1:" + remote + ", local port " + local + ", connected since "))
                << panel.lamp("OSC").getTooltip();
            ASSERT_TRUE(click(panel.disconnectButton));
            EXPECT_EQ(settings->getValue(SettingsKeys::oscConnected), "0");
        });

    run(
        [&](MainComponent&, PanelControls& panel)
        {
            pumpFor(50);
            EXPECT_TRUE(panel.connectButton.isEnabled()) << "disconnected at the quit";
            EXPECT_TRUE(peer.receiveFor(20).empty());
        });

    settings->setValue(SettingsKeys::oscConnected, "1");
    settings->setValue(SettingsKeys::oscRemoteHost, "no-such-host..invalid");
    run(
        [&](MainComponent&, PanelControls& panel)
        {
            auto& lamp = panel.lamp("OSC");
            ASSERT_TRUE(pumpUntil([&] { return lamp.getState() == LinkLamp::State::missing; }));
            EXPECT_TRUE(panel.connectButton.isEnabled());
            EXPECT_TRUE(panel.remoteHostEditor.isEnabled());
            EXPECT_FALSE(panel.disconnectButton.isEnabled());
            pumpFor(50);
            EXPECT_EQ(findAlert(), nullptr) << "no box at start";
            EXPECT_TRUE(lamp.getTooltip().contains(", missing since "));
            EXPECT_TRUE(
                lamp.getTooltip().endsWith("; host \"no-such-host..invalid\" could not be found"))
                << lamp.getTooltip();
            EXPECT_EQ(settings->getValue(SettingsKeys::oscConnected), "1") << "still remembered";

            // Pressed for, the same failure gives the box and forgets the link.
            ASSERT_TRUE(click(panel.connectButton));
            ASSERT_TRUE(pumpUntil([] { return findAlert() != nullptr; }, 10000));
            EXPECT_EQ(settings->getValue(SettingsKeys::oscConnected), "0");
            EXPECT_EQ(lamp.getState(), LinkLamp::State::off);
        });
}

// A Launchpad's pad press, delivered on the device's own MIDI input thread, reaches both the
// sequencer's MIDI output and the remote host.
TEST(OscLinkWithLaunchpad, APadPressGoesOutOverMidiAndOsc)
{
    TestSettings::useFreshStore();
    VirtualMidiDevices devices;
    auto& sequencerOut = devices.addOutput("Sequencer");
    auto& launchpad = devices.addInput("Launchpad");
    auto* settings = AppSettings::getSettingsFile();
    settings->setValue(SettingsKeys::midiOut, "Sequencer");
    settings->setValue(SettingsKeys::controller, "Novation Launchpad");
    settings->setValue(SettingsKeys::extCtrlMidiIn(2), "Launchpad");
    UdpPeer peer;
    auto core = coreOn(devices);
    auto main = std::make_unique<MainComponent>(*core);
    PanelControls panel(*main);
    fillOscFields(panel, "127.0.0.1", peer);
    panel.connectButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return panel.disconnectButton.isEnabled(); }));
    ASSERT_TRUE(waitForStartUp(*main, devices));
    ASSERT_TRUE(launchpad.isOpen());
    peer.receiveFor(20); // whatever the start-up sent
    sequencerOut.clear();

    // Slot 2 (index 1) at "0 Degree": grid pad row 2, column 3 is cell (11, 2).
    launchpad.post(juce::MidiMessage(0x90, 0x23, 0x64));
    EXPECT_EQ(peer.receiveNext(), midiWordMessage(midi1, { 0x92, 0x0B, 0x64, 0x00 }));
    ASSERT_TRUE(sequencerOut.waitForCount(1));
    EXPECT_EQ(sequencerOut.sentBytes().front(), (std::vector<juce::uint8>{ 0x92, 0x0B, 0x64 }));
    main.reset();
    core.reset();
}

// Pad events go out over OSC from MIDI input threads while the message thread disconnects and
// reconnects the link.
TEST_F(PanelOscLink, ConcurrencyPadEventsOverOscRaceWithDisconnecting)
{
    auto& pad = devices.addInput("Pad");
    PadForwarder forwarder(matrix());
    auto port = devices.openInput(pad.getIdentifier(), &forwarder);
    port->start();

    std::atomic<bool> running{ true };
    std::thread feeder(
        [&]
        {
            for (int i = 0; running; ++i)
            {
                pad.post(juce::MidiMessage(0x90, i % 64, 0x7F));
                pad.waitUntilIdle();
            }
        });

    size_t received = 0;
    for (int i = 0; i < 20; ++i)
    {
        connect();
        received += peer.receiveFor(10).size();
        disconnect();
    }
    running = false;
    feeder.join();
    port.reset();
    EXPECT_GT(received, 0u);
}
} // namespace
