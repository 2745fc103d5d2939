// The floor of the datagram-to-pixel benchmark (bench/led_latency.py): a JUCE application with
// one window of the main window's size that shows 16 x 16 squares where the program shows its
// grid tiles, and repaints one square for every OSC Note On it receives, the way JUCE
// applications do it: the socket watched by the message loop, one datagram read per wake-up,
// the square's colour set and Component::repaint called; JUCE paints at its own time.
//
// It binds a free UDP port on the loopback address and prints "port <number>" on standard
// output. Only the 16-byte "/midi1" messages with one 'm' argument are read: status, key and
// velocity of a Note On on channel y, key x, for square (x, y), in the LED tiles' colours.

#include "floor/FloorWindowApplication.h"
#include "floor/SquareNoteOn.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>

namespace
{
const juce::Colour fills[] = { juce::Colour(66, 66, 66), juce::Colour(30, 253, 0),
                               juce::Colour(248, 32, 27), juce::Colour(250, 255, 13) };

class SquaresContent : public juce::Component
{
public:
    static inline const juce::String title{ "Square window" };

    SquaresContent()
    {
        setSize(852, 808);
        socket.bindToPort(0, "127.0.0.1");
        const int receiveBufferBytes = 4 * 1024 * 1024;
        setsockopt(socket.getRawSocketHandle(), SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes,
                   sizeof receiveBufferBytes);
        juce::LinuxEventLoop::registerFdCallback(
            socket.getRawSocketHandle(), [this](int) { receive(); }, POLLIN);
        std::printf("port %d\n", socket.getBoundPort());
        std::fflush(stdout);
    }

    ~SquaresContent() override
    {
        juce::LinuxEventLoop::unregisterFdCallback(socket.getRawSocketHandle());
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xffd0d0d0));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                g.setColour(fills[colours[(size_t) y][(size_t) x]]);
                g.fillRect(square(x, y));
            }
    }

private:
    static juce::Rectangle<int> square(int x, int y)
    {
        return { SquareNoteOn::left + SquareNoteOn::size * x,
                 SquareNoteOn::top + SquareNoteOn::size * y, SquareNoteOn::size,
                 SquareNoteOn::size };
    }

    void receive()
    {
        juce::uint8 buffer[2000];
        const int size = socket.read(buffer, (int) sizeof buffer, false);
        if (const auto note = SquareNoteOn::read(buffer, (size_t) juce::jmax(0, size)))
        {
            colours[(size_t) note->y][(size_t) note->x] = note->colour;
            repaint(square(note->x, note->y));
        }
    }

    juce::DatagramSocket socket;
    std::array<std::array<int, 16>, 16> colours{};
};
} // namespace

START_JUCE_APPLICATION(FloorWindowApplication<SquaresContent>)
