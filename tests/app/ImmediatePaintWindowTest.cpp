#include "app/KovWindow.h"
#include "app/MainComponent.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "support/ApplicationLoop.h"
#include "support/ForwardingMidiDevices.h"
#include "support/MessagePump.h"
#include "support/PanelControls.h"
#include "support/TestCore.h"
#include "support/TestSettings.h"
#include "support/VirtualMidiDevices.h"
#include "support/WindowPixel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The LEDs that a batch of input changes reach the X server from the batch itself. Each test
// runs the program's message loop one event at a time until the batch has been applied, then
// stops it and only reads the window's pixels: JUCE's display tick cannot paint them then,
// nor send what it painted. The suite runs with the MatrixWindow tests, alone on the display,
// so no other window covers the one it reads.

namespace
{
constexpr uint32_t offFill = 0x424242, greenFill = 0x1efd00;
// The middle of grid tile (0, 0) in the main window at 100 %.
constexpr int tileX = 5 + 202 + 20, tileY = 112 + 2 + 20;

class MatrixWindowImmediatePaint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display";
        TestSettings::useFreshStore();
        sequencer = &devices.addInput("Sequencer");
        AppSettings::getSettingsFile()->setValue(SettingsKeys::midiIn, "Sequencer");

        core = coreOn(devices);
        window = std::make_unique<KovWindow>(*core);
        main = dynamic_cast<MainComponent*>(window->getContentComponent());
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(waitForStartUp(*main, devices));
        windowId = (unsigned long) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();
        ASSERT_TRUE(
            pumpUntil([this] { return readWindowPixel(windowId, tileX, tileY) == offFill; }, 5000))
            << "the window was never painted";
    }

    void TearDown() override
    {
        window.reset();
        core.reset();
    }

    /** Runs the application's loop until the matrix has set tile (0, 0) green, and no longer. */
    void runUntilTheTileIsGreen()
    {
        ASSERT_TRUE(runApplicationLoopUntil(
            [this] { return core->getEngine().getLed(0, 0) == LedColours::green; }, 2000));
    }

    /** Reads the tile's pixel, without running the loop, until it shows rgb or 2 s have passed. */
    bool tileShows(uint32_t rgb)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (readWindowPixel(windowId, tileX, tileY) != rgb)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    VirtualMidiDevices devices; // outlives the window
    VirtualMidiInput* sequencer = nullptr;
    std::unique_ptr<KovCore> core;
    std::unique_ptr<KovWindow> window;
    MainComponent* main = nullptr;
    unsigned long windowId = 0;
};

TEST_F(MatrixWindowImmediatePaint, ADrainOfMidiInputSendsItsLedsToTheScreen)
{
    sequencer->deliver(juce::MidiMessage(0x90, 0x00, 0x01, 0.0));
    runUntilTheTileIsGreen();
    EXPECT_TRUE(tileShows(greenFill));
}

TEST_F(MatrixWindowImmediatePaint, AnOscWakeUpSendsItsLedsToTheScreen)
{
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(sender, (sockaddr*) &address, length), 0);
    ::getsockname(sender, (sockaddr*) &address, &length);

    // The link's local port: one that was free a moment ago.
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(local);
    ::bind(probe, (sockaddr*) &local, length);
    ::getsockname(probe, (sockaddr*) &local, &length);
    ::close(probe);

    PanelControls panel(*main);
    panel.remoteHostEditor.setText("127.0.0.1");
    panel.remotePortEditor.setText(juce::String(ntohs(address.sin_port)));
    panel.localPortEditor.setText(juce::String(ntohs(local.sin_port)));
    const auto button = panel.disconnectButton.getBounds();
    const auto disconnectButtonLook = [this, button]
    {
        return readWindowPixels(windowId, button.getX(), button.getY(), button.getWidth(),
                                button.getHeight());
    };
    const auto disabled = disconnectButtonLook();
    ASSERT_TRUE(click(panel.connectButton));
    ASSERT_TRUE(pumpUntil([&] { return panel.disconnectButton.isEnabled(); }));
    // The controls' new look is JUCE's tick's to paint, and a paint that the X server has not
    // finished holds back the next one: the LED comes after it is on the screen.
    ASSERT_TRUE(pumpUntil([&] { return disconnectButtonLook() != disabled; }, 5000));

    // "/midi1", ",m", the word 90 00 01 00.
    const uint8_t datagram[] = {
        '/', 'm', 'i', 'd', 'i', '1', 0, 0, ',', 'm', 0, 0, 0x90, 0, 1, 0
    };
    ::sendto(sender, datagram, sizeof(datagram), 0, (const sockaddr*) &local, sizeof(local));
    runUntilTheTileIsGreen();
    EXPECT_TRUE(tileShows(greenFill));
    ::close(sender);
}
} // namespace
