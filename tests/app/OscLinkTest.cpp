/*
 * Drives a MainComponent through its editors and buttons and compares, byte for byte, what reaches
 * a UDP peer and the virtual sequencer output, along with the LED state of the matrix. The helpers
 * at the top build the expected datagrams, UdpPeer exchanges them, and the OscLink fixture starts
 * the component and fills in its fields. Sockets are polled without blocking, and most waits pump
 * the message loop, because the component reads its socket and finishes connecting there. The
 * usual order is start-up finished, connect, traffic, checks. Two tests build the component
 * themselves because they need other settings or an unfinished start-up.
 */
#include "app/MainComponent.h"
#include "osc/OscCodec.h"
#include "osc/OscMidiMessages.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "support/ForwardingMidiDevices.h"
#include "support/MatrixFixture.h"
#include "support/MessagePump.h"
#include "support/RecordingMatrixHost.h"
#include "support/TestSettings.h"
#include "support/VirtualMidiDevices.h"

#include "support/OscBytes.h"

#include "support/PadForwarder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
// remote host; the main component runs on virtual MIDI devices.

namespace
{
using OscBytes::Bytes;

using OscBytes::concat;
using OscBytes::text;

// The address must come already padded with NULs to a multiple of four, and the word must be four
// bytes. A message to "/midi1" is then 8 + 4 + 4 = 16 bytes long.
Bytes midiWordMessage(const std::string& paddedAddress, Bytes word)
{
    // The explicit count keeps the trailing NULs; without it the string would end at the first NUL
    // and the tag would lose its padding.
    return concat({ text(paddedAddress), text(std::string(",m\0\0", 4)), word });
}

// Takes data at its real size, such as 9 bytes for layoutRequest, and leaves the size prefix and
// the padding to OscCodec::putBlob. The address must already be padded, as for midiWordMessage.
Bytes blobMessage(const std::string& paddedAddress, const Bytes& data)
{
    return concat({ text(paddedAddress), text(std::string(",b\0\0", 4)),
                    OscCodec::putBlob((uint32_t) data.size(), data.data()) });
}

// Each address is padded to 8 bytes: "/midi1" has six characters and two NULs, "/midi" five and
// three.
const std::string midi1("/midi1\0\0", 8), midi3("/midi3\0\0", 8), midi("/midi\0\0\0", 8);
// Both requests are complete SysEx messages from 0xF0 to 0xF7. At 9 bytes this one does not fill a
// multiple of four, while the 8-byte ping does, so blobs with and without padding are both sent.
const Bytes layoutRequest = { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0, 0, 0xF7 };
const Bytes pingRequest = { 0xF0, 0, 0, 0x7E, 0x4E, 0, 0x0F, 0xF7 };
// Copied into Bytes so that the same value can be compared with a datagram and with the
// sequencer's output.
const Bytes layoutInformation(layoutInfo16.begin(), layoutInfo16.end());
const Bytes acknowledge(acknowledgeBytes.begin(), acknowledgeBytes.end());

/** A UDP socket on the loopback, non-blocking. */
class UdpPeer
{
public:
    // Port 0 lets the kernel pick a free port, which getsockname then reports in localPort. A
    // failed bind does not stop construction; it only leaves bound false.
    explicit UdpPeer(const char* address = "127.0.0.1", int port = 0)
    {
        // Non-blocking, so that a receive with nothing queued returns at once and the calling
        // thread can go on running the message loop.
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t) port);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        // Recorded rather than asserted, because one test builds a peer on a given port just to
        // learn whether that port can be bound.
        bound = ::bind(fd, (sockaddr*) &a, sizeof(a)) == 0;
        socklen_t length = sizeof(a);
        ::getsockname(fd, (sockaddr*) &a, &length);
        localPort = ntohs(a.sin_port);
    }
    ~UdpPeer() { ::close(fd); }

    void sendTo(int port, const Bytes& datagram) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t) port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, datagram.data(), datagram.size(), 0, (sockaddr*) &a, sizeof(a));
    }

    std::optional<Bytes> tryReceive() const
    {
        // A datagram longer than 4096 bytes would be cut to this size by recv.
        Bytes buffer(4096);
        const auto n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // A negative result covers both an empty queue and an error. An empty datagram gives 0 and
        // comes back as an empty Bytes, not as nullopt.
        if (n < 0)
            return std::nullopt;
        buffer.resize((size_t) n);
        return buffer;
    }

    /** Every datagram that arrives while the message loop runs for the given time. */
    std::vector<Bytes> receiveFor(int milliseconds) const
    {
        std::vector<Bytes> all;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        do
        {
            pumpFor(5);
            // Empties the socket after each 5 ms of the loop. As the check of the time comes last,
            // even a wait of 0 ms pumps and reads once.
            while (auto datagram = tryReceive())
                all.push_back(*datagram);
        } while (juce::Time::getMillisecondCounter() < end);
        return all;
    }

    /** The next datagram, running the message loop while waiting; nothing after 2 s. */
    std::optional<Bytes> receiveNext() const
    {
        std::optional<Bytes> datagram;
        // The predicate itself takes the datagram off the socket and stores it. After a timeout
        // the last attempt has left nullopt, so the result of pumpUntil needs no check of its own.
        pumpUntil([&] { return (datagram = tryReceive()).has_value(); });
        return datagram;
    }

    int fd = -1;
    // In host byte order, as sendTo and the port editors expect it.
    int localPort = 0;
    bool bound = false;
};

int freePort()
{
    // The temporary peer is closed at the end of this statement, after its port number has been
    // copied, so the caller can bind the port.
    return UdpPeer().localPort;
}

/** The alert window on the desktop, if one is showing. */
juce::AlertWindow* findAlert()
{
    // Returns the first match in desktop order without taking ownership; the pointer must not be
    // used once the box has been dismissed.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
            return alert;
    return nullptr;
}

/** A fresh store, the sequencer's virtual MIDI output remembered, a main component started on
    virtual devices, and a remote host at the peer's port. */
class OscLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store and the remembered output have to be in place before the component is built,
        // so that its start-up finds them.
        TestSettings::useFreshStore();
        sequencerOut = &devices.addOutput("Sequencer");
        AppSettings::getSettingsFile()->setValue(SettingsKeys::midiOut, "Sequencer");
        main = std::make_unique<MainComponent>(std::make_unique<ForwardingMidiDevices>(devices));
        // Tests of this fixture press Connect only after start-up; a press during start-up has its
        // own test below.
        ASSERT_TRUE(pumpUntil([this] { return main->startupPhase == 0; }));
        pumpFor(5);
        localPort = freePort();
        setFields("127.0.0.1", localPort, peer.localPort);
        // Drops what start-up sent, so that tests can compare the whole content of the output.
        sequencerOut->clear();
    }

    // Destroys the component while the peer and the virtual devices still exist.
    void TearDown() override { main.reset(); }

    // A port of 0 or less empties its editor, which is how the failure cases ask for a missing
    // port.
    void setFields(const juce::String& host, int local, int remote)
    {
        main->remoteHostEditor->setText(host);
        main->localPortEditor->setText(local > 0 ? juce::String(local) : juce::String());
        main->remotePortEditor->setText(remote > 0 ? juce::String(remote) : juce::String());
    }

    enum class State
    {
        disconnected,
        connecting,
        connected
    };

    // Derives the state from the enabled flags alone. A mixture that fits no state fails the test,
    // even when seen only briefly while pumpUntil is polling; the value returned after that is
    // just a filler.
    State controls() const
    {
        const bool connect = main->connectButton->isEnabled();
        const bool disconnect = main->disconnectButton->isEnabled();
        const bool editors = main->remoteHostEditor->isEnabled() &&
                             main->remotePortEditor->isEnabled() &&
                             main->localPortEditor->isEnabled();
        if (connect && editors && !disconnect)
            return State::disconnected;
        if (!connect && !disconnect && !main->remoteHostEditor->isEnabled())
            return State::connecting;
        if (!connect && disconnect && !main->remoteHostEditor->isEnabled())
            return State::connected;
        ADD_FAILURE() << "controls in no state of the link";
        return State::disconnected;
    }

    // Calls the button handler directly, then runs the loop until the link is up. A failed ASSERT
    // leaves only this helper, so the calling test carries on.
    void connect()
    {
        main->buttonClicked(main->connectButton.get());
        ASSERT_TRUE(pumpUntil([this] { return controls() == State::connected; }))
            << "not connected";
    }

    std::vector<Bytes> sequencerBytes() const
    {
        std::vector<Bytes> all;
        for (const auto& bytes : sequencerOut->sentBytes())
            all.emplace_back(bytes.begin(), bytes.end());
        return all;
    }

    VirtualMidiDevices devices; // outlives main
    // Points into devices, which owns the output.
    VirtualMidiOutput* sequencerOut = nullptr;
    std::unique_ptr<MainComponent> main;
    UdpPeer peer;
    // The port the component listens on; peer.localPort is the other end, to which it sends.
    int localPort = 0;
};

TEST_F(OscLink, ConnectStoresTheFieldsAndSendsTheLayoutToMidiOnly)
{
    main->buttonClicked(main->connectButton.get());
    EXPECT_EQ(controls(), State::connecting) << "the attempt comes in the next tick";
    auto* settings = AppSettings::getSettingsFile();
    EXPECT_EQ(settings->getValue(SettingsKeys::oscRemoteHost), "127.0.0.1");
    EXPECT_EQ(settings->getValue(SettingsKeys::oscPortRead), juce::String(localPort));
    EXPECT_EQ(settings->getValue(SettingsKeys::oscPortWrite), juce::String(peer.localPort));
    // The loop has not run since the press, so the settings and the layout information must both
    // come from the button handler itself.
    EXPECT_EQ(sequencerBytes(), std::vector<Bytes>{ layoutInformation });

    ASSERT_TRUE(pumpUntil([this] { return controls() == State::connected; }));
    EXPECT_TRUE(peer.receiveFor(50).empty()) << "the layout information went to MIDI only";

    main->kovClass->sendButtonEvent(3, 5, 127);
    // The first argument of sendButtonEvent becomes the low half of the status byte and the second
    // the note: (3, 5, 127) gives 0x93 0x05 0x7F. No message has come in yet, so it leaves on
    // "/midi1".
    EXPECT_EQ(peer.receiveNext(), midiWordMessage(midi1, { 0x93, 0x05, 0x7F, 0x00 }));
    EXPECT_EQ(sequencerBytes().back(), (Bytes{ 0x93, 0x05, 0x7F }));

    // Disconnect stops the traffic both ways.
    main->buttonClicked(main->disconnectButton.get());
    EXPECT_EQ(controls(), State::disconnected);
    main->kovClass->sendButtonEvent(3, 5, 0);
    peer.sendTo(localPort, midiWordMessage(midi1, { 0x90, 0x01, 0x7F, 0x00 }));
    EXPECT_TRUE(peer.receiveFor(100).empty());
    // getLed takes the note first: had 0x90 0x01 0x7F been received, cell (1, 0) would be lit.
    EXPECT_EQ(main->kovClass->getLed(1, 0), LedColours::off);
    EXPECT_EQ(sequencerBytes().back(), (Bytes{ 0x93, 0x05, 0x00 })) << "MIDI goes on";
}

TEST_F(OscLink, FailedConnectionsShowTheWarningBoxAndReturnToDisconnected)
{
    // Holds its port for the whole test, so the component cannot bind it.
    UdpPeer busy;
    // Each case has one bad field and valid values in the others, so the warning can be put down
    // to that field.
    const struct
    {
        const char* name;
        juce::String host;
        int local, remote;
    } cases[] = {
        { "unresolvable host", "no-such-host.invalid", freePort(), peer.localPort },
        { "empty host", "", freePort(), peer.localPort },
        { "busy local port", "127.0.0.1", busy.localPort, peer.localPort },
        { "empty local port", "127.0.0.1", 0, peer.localPort },
        { "empty remote port", "127.0.0.1", freePort(), 0 },
    };

    for (const auto& c : cases)
    {
        setFields(c.host, c.local, c.remote);
        main->buttonClicked(main->connectButton.get());
        juce::AlertWindow* alert = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (alert = findAlert()) != nullptr; })) << c.name;
        EXPECT_EQ(alert->getName(), "No connection to remote host") << c.name;
        EXPECT_EQ(controls(), State::connecting) << c.name << ": until the box is dismissed";

        alert->triggerButtonClick("OK");
        // The box closes only while the loop runs, and alert must not be used after this wait.
        EXPECT_TRUE(pumpUntil([&] { return findAlert() == nullptr; })) << c.name;
        EXPECT_EQ(controls(), State::disconnected) << c.name;
        main->kovClass->sendButtonEvent(0, 1, 127);
        EXPECT_TRUE(peer.receiveFor(20).empty()) << c.name << ": no link";
        // Left out for the empty port and for the one busy still holds. For the others, binding
        // the port again succeeds only if the failed attempt has closed its socket.
        if (c.local > 0 && c.local != busy.localPort)
        {
            EXPECT_TRUE(UdpPeer("127.0.0.1", c.local).bound) << c.name << ": no socket left open";
        }
    }

    // Out of range: refused, not cut to 16 bits (65536 + port would otherwise reach the port).
    for (const auto& text :
         { juce::String(65536 + peer.localPort), juce::String("0"), juce::String("999999999999") })
    {
        main->remotePortEditor->setText(text);
        main->localPortEditor->setText(juce::String(freePort()));
        main->buttonClicked(main->connectButton.get());
        juce::AlertWindow* alert = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (alert = findAlert()) != nullptr; })) << text;
        alert->triggerButtonClick("OK");
        ASSERT_TRUE(pumpUntil([&] { return controls() == State::disconnected; })) << text;
    }
}

TEST_F(OscLink, MidiOverOscDrivesTheMatrixAndRepliesFollowTheAddress)
{
    connect();
    auto* kov = main->kovClass.get();

    // Does two things: 0x90 0x05 0x7F lights cell (5, 0) yellow, and "/midi3" becomes the address
    // on which the next button event leaves.
    peer.sendTo(localPort, midiWordMessage(midi3, { 0x90, 0x05, 0x7F, 0x00 }));
    ASSERT_TRUE(pumpUntil([&] { return kov->getLed(5, 0) == LedColours::yellow; }));
    kov->sendButtonEvent(0, 5, 127);
    EXPECT_EQ(peer.receiveNext(), midiWordMessage(midi3, { 0x90, 0x05, 0x7F, 0x00 }));

    // Requests as blobs are answered as blobs, on the address they came on ("/midi" is port 0).
    peer.sendTo(localPort, blobMessage(midi, layoutRequest));
    EXPECT_EQ(peer.receiveNext(), blobMessage(midi1, layoutInformation));
    peer.sendTo(localPort, blobMessage(midi3, pingRequest));
    EXPECT_EQ(peer.receiveNext(), blobMessage(midi3, acknowledge));

    // A bundle's messages are all applied; a first argument other than 'm' or 'b' is ignored.
    const auto note = midiWordMessage(midi1, { 0x92, 0x07, 0x01, 0x00 });
    // The integer 1 comes before the MIDI word. If the word were applied all the same, 0x92 0x08
    // 0x7F would light cell (8, 2), which is checked below.
    const auto ignored = concat(
        { text(midi1), text(std::string(",im\0", 4)), { 0, 0, 0, 1 }, { 0x92, 0x08, 0x7F, 0x00 } });
    // The two words after "#bundle" form the 8-byte time tag, where 0 and 1 mean "immediately".
    // Each element follows its own size: 16 bytes for note, and 20 for ignored with its extra
    // argument.
    peer.sendTo(localPort, concat({ text(std::string("#bundle\0", 8)), OscCodec::putWord(0),
                                    OscCodec::putWord(1), OscCodec::putWord((uint32_t) note.size()),
                                    note, OscCodec::putWord((uint32_t) ignored.size()), ignored }));
    ASSERT_TRUE(pumpUntil([&] { return kov->getLed(7, 2) == LedColours::green; }));
    EXPECT_EQ(kov->getLed(8, 2), LedColours::off);

    // A malformed packet prints its line and changes nothing.
    testing::internal::CaptureStdout();
    // A type tag with no address in front of it, so it is neither a message nor a bundle.
    peer.sendTo(localPort, text(std::string(",m\0\0", 4)));
    // A valid message sent second marks the progress: once cell (9, 0) is red, the packet before
    // it has been dealt with.
    peer.sendTo(localPort, midiWordMessage(midi1, { 0x90, 0x09, 0x40, 0x00 }));
    // Kept in a variable and checked later, because an ASSERT failing here would leave the test
    // with stdout still captured.
    const bool applied = pumpUntil([&] { return kov->getLed(9, 0) == LedColours::red; });
    const auto printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(applied) << "the link stays open after a malformed packet";
    EXPECT_EQ(printed, "[OSC] received packet with unsupported format!\n");

    // With no MIDI output the route reaches the link only; a new connection keeps the reply
    // port of the last message received ("/midi1" since the bundle).
    main->buttonClicked(main->disconnectButton.get());
    // The synchronous notification runs the box's change handler inside this call, so the output
    // is gone before the next step.
    main->midiOutBox->setSelectedId(-1, juce::sendNotificationSync);
    sequencerOut->clear();
    peer.sendTo(localPort, midiWordMessage(midi3, { 0x90, 0x0A, 0x7F, 0x00 })); // not received
    pumpFor(50);
    connect();
    kov->sendButtonEvent(1, 2, 127);
    // Had the message sent while disconnected been read later, this would leave on "/midi3" and
    // cell (10, 0) would be lit.
    EXPECT_EQ(peer.receiveNext(), midiWordMessage(midi1, { 0x91, 0x02, 0x7F, 0x00 }));
    EXPECT_TRUE(sequencerOut->messages().empty());
    EXPECT_EQ(kov->getLed(10, 0), LedColours::off);
}

TEST_F(OscLink, AWildcardAddressIsHandledOncePerMatchingEntry)
{
    connect();
    // The 0xF0 word brings no answer; all five answers expected below belong to the ping that
    // follows.
    peer.sendTo(localPort, midiWordMessage(std::string("/midi*\0\0", 8), { 0xF0, 0, 0, 0 }));
    peer.sendTo(localPort, blobMessage(std::string("/midi*\0\0", 8), pingRequest));
    std::vector<Bytes> answers;
    pumpUntil(
        [&]
        {
            while (auto datagram = peer.tryReceive())
                answers.push_back(*datagram);
            // The inner loop may collect more than five, so surplus answers show up in the size
            // check.
            return answers.size() >= 5;
        });
    // The pattern also matches plain "/midi", whose answers go out on "/midi1"; that is why this
    // address is listed twice.
    const std::string addresses[] = { "/midi1", "/midi1", "/midi2", "/midi3", "/midi4" };
    ASSERT_EQ(answers.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(answers[i], blobMessage(addresses[i] + std::string("\0\0", 2), acknowledge))
            << "answer " << i;
    // The last entry handled was "/midi4", so it is now the reply address.
    main->kovClass->sendButtonEvent(0, 0, 127);
    EXPECT_EQ(peer.receiveNext(),
              midiWordMessage(std::string("/midi4\0\0", 8), { 0x90, 0x00, 0x7F, 0x00 }));
}

// Each wake-up of the message loop reads at most 25 datagrams; the rest wait in the socket,
// which stays readable, for the next one.
TEST_F(OscLink, AtMostTwentyFiveDatagramsAreHandledPerWakeUp)
{
    // Taken before connecting, so that the difference afterwards is the link's own descriptor.
    // set_difference needs both lists in ascending order.
    const auto before = juce::LinuxEventLoopInternal::getRegisteredFds();
    connect();
    auto after = juce::LinuxEventLoopInternal::getRegisteredFds();
    std::vector<int> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u) << "the link's socket is watched by the event loop";

    for (int i = 0; i < 30; ++i)
        peer.sendTo(localPort, blobMessage(midi1, layoutRequest));
    // Polls without running the message loop, which would read the remaining datagrams by itself.
    // It stops early only at one answer more than expected; a correct count therefore takes the
    // full 500 ms, giving surplus answers time to appear.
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
    // One direct call stands for one wake-up: of the 30 requests it handles 25, and the second
    // call the remaining 5.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(added[0]);
    EXPECT_EQ(answersWithoutTheLoop(25), 25u);
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(added[0]);
    EXPECT_EQ(answersWithoutTheLoop(5), 5u);

    main->buttonClicked(main->disconnectButton.get());
    EXPECT_EQ(juce::LinuxEventLoopInternal::getRegisteredFds(), before)
        << "the socket is no longer watched once closed";
}

TEST(OscLinkAtStart, ConnectPressedDuringTheStartUpSequenceIsAttemptedWhenItEnds)
{
    TestSettings::useFreshStore();
    VirtualMidiDevices devices;
    UdpPeer peer;
    // Built here rather than by the fixture, which would wait for start-up to end. The loop does
    // not run before the press, so startupPhase is still not 0.
    auto main = std::make_unique<MainComponent>(std::make_unique<ForwardingMidiDevices>(devices));
    main->remoteHostEditor->setText("localhost");
    main->localPortEditor->setText(juce::String(freePort()));
    main->remotePortEditor->setText(juce::String(peer.localPort));
    ASSERT_NE(main->startupPhase, 0);
    main->buttonClicked(main->connectButton.get());

    EXPECT_TRUE(pumpUntil([&] { return main->disconnectButton->isEnabled(); }));
    // The link came up only once start-up was over, so the early press was kept and not lost.
    EXPECT_EQ(main->startupPhase, 0);
    main->kovClass->sendButtonEvent(0, 0, 127);
    EXPECT_EQ(peer.receiveNext(), midiWordMessage(midi1, { 0x90, 0x00, 0x7F, 0x00 }));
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
    // The output, the controller and its input are stored before the component is built, so that
    // start-up opens them.
    settings->setValue(SettingsKeys::midiOut, "Sequencer");
    settings->setValue(SettingsKeys::controller, "Novation Launchpad");
    settings->setValue(SettingsKeys::extCtrlMidiIn(2), "Launchpad");
    UdpPeer peer;
    auto main = std::make_unique<MainComponent>(std::make_unique<ForwardingMidiDevices>(devices));
    main->remoteHostEditor->setText("127.0.0.1");
    main->localPortEditor->setText(juce::String(freePort()));
    main->remotePortEditor->setText(juce::String(peer.localPort));
    main->buttonClicked(main->connectButton.get());
    ASSERT_TRUE(pumpUntil([&] { return main->disconnectButton->isEnabled(); }));
    ASSERT_TRUE(launchpad.isOpen());
    peer.receiveFor(20); // whatever the start-up sent
    sequencerOut.clear();

    // Slot 2 (index 1) at "0 Degree": grid pad row 2, column 3 is cell (11, 2).
    launchpad.post(juce::MidiMessage(0x90, 0x23, 0x64));
    // 0x23 is row 2, column 3. Index 1 shifts the column by 8, so 3 + 8 = 11 = 0x0B is the note
    // and row 2 gives status 0x92; the velocity 0x64 passes through unchanged.
    EXPECT_EQ(peer.receiveNext(), midiWordMessage(midi1, { 0x92, 0x0B, 0x64, 0x00 }));
    ASSERT_TRUE(sequencerOut.waitForCount(1));
    EXPECT_EQ(sequencerOut.sentBytes().front(), (std::vector<juce::uint8>{ 0x92, 0x0B, 0x64 }));
    main.reset();
}

// Pad events go out over OSC from MIDI input threads while the message thread disconnects and
// reconnects the link.
TEST_F(OscLink, ConcurrencyPadEventsOverOscRaceWithDisconnecting)
{
    auto& pad = devices.addInput("Pad");
    PadForwarder forwarder(*main->kovClass);
    auto port = devices.openInput(pad.getIdentifier(), &forwarder);
    port->start();

    // Atomic because the test thread clears it while the feeder thread reads it.
    std::atomic<bool> running{ true };
    std::thread feeder(
        [&]
        {
            for (int i = 0; running; ++i)
            {
                // The remainder keeps the notes within 0 to 63, and waiting until the input is
                // idle stops events from piling up faster than they are delivered.
                pad.post(juce::MidiMessage(0x90, i % 64, 0x7F));
                pad.waitUntilIdle();
            }
        });

    size_t received = 0;
    for (int i = 0; i < 20; ++i)
    {
        connect();
        // Only datagrams that arrive while connected are counted. How many get through depends on
        // timing, so the test asks just for more than none.
        received += peer.receiveFor(10).size();
        main->buttonClicked(main->disconnectButton.get());
    }
    // The feeder has to stop and be joined before the port closes, since it posts to that input; a
    // thread still joinable at its destruction would end the program. A failed connect() returns
    // only from the helper, so this point is still reached.
    running = false;
    feeder.join();
    port.reset();
    EXPECT_GT(received, 0u);
}
} // namespace
