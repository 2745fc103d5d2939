// The physical floor of the datagram-to-pixel benchmark (bench/led_latency.py): a bare Xlib
// window of the main window's size, no toolkit, that shows 16 x 16 squares where the program
// shows its grid tiles. For every OSC Note On it receives it fills one square and flushes the
// request to the X server at once: nothing can put a pixel on the screen sooner than that.
// XFlush, not XSync: the fill is on its way once written, and waiting for the server's answer
// would only delay the next datagram, not this pixel.
//
// It binds a free UDP port on the loopback address and prints "port <number>" on standard
// output. Only the 16-byte "/midi1" messages with one 'm' argument are read: status, key and
// velocity of a Note On on channel y, key x, for square (x, y), in the LED tiles' colours. It
// quits when the window manager (or the benchmark) asks the window to close.

#include "floor/SquareNoteOn.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace
{
constexpr int width = 852, height = 808;
// Pixels of the 24-bit TrueColor visual the window is made for (main checks the depth), where a
// pixel is its 0xRRGGBB. Off, green, red, yellow: the LED tiles' fills.
constexpr unsigned long background = 0xd0d0d0;
constexpr unsigned long fills[] = { 0x424242, 0x1efd00, 0xf8201b, 0xfaff0d };

class SquareWindow
{
public:
    explicit SquareWindow(Display* connection)
        : display(connection)
    {
        const int screen = DefaultScreen(display);
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                     0, background);
        XStoreName(display, window, "Xlib square window");
        const long pid = getpid();
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, window, &deleteWindow, 1);
        XSelectInput(display, window, ExposureMask);
        gc = XCreateGC(display, window, 0, nullptr);
        XMapWindow(display, window);
        XFlush(display);
    }

    ~SquareWindow()
    {
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
    }

    /** Handles the events that have arrived; false once the window was asked to close. */
    bool handleEvents()
    {
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose && event.xexpose.count == 0)
                paintAll();
            else if (event.type == ClientMessage && (Atom) event.xclient.data.l[0] == deleteWindow)
                return false;
        }
        return true;
    }

    /** Fills the square that a 16-byte Note On names and flushes; ignores anything else. */
    void apply(const uint8_t* datagram, size_t size)
    {
        if (const auto note = SquareNoteOn::read(datagram, size))
        {
            colours[(size_t) note->y][(size_t) note->x] = note->colour;
            fillSquare(note->x, note->y);
            XFlush(display);
        }
    }

private:
    void fillSquare(int x, int y)
    {
        XSetForeground(display, gc, fills[colours[(size_t) y][(size_t) x]]);
        XFillRectangle(display, window, gc, SquareNoteOn::left + SquareNoteOn::size * x,
                       SquareNoteOn::top + SquareNoteOn::size * y, SquareNoteOn::size,
                       SquareNoteOn::size);
    }

    void paintAll()
    {
        XSetForeground(display, gc, background);
        XFillRectangle(display, window, gc, 0, 0, width, height);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                fillSquare(x, y);
        XFlush(display);
    }

    Display* const display;
    Window window;
    GC gc;
    Atom deleteWindow;
    std::array<std::array<int, 16>, 16> colours{};
};

int bindLoopback()
{
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (sock < 0 || bind(sock, (const sockaddr*) &address, sizeof address) != 0 ||
        getsockname(sock, (sockaddr*) &address, &length) != 0)
        return -1;
    // The same receive buffer as the program's link socket.
    const int receiveBufferBytes = 4 * 1024 * 1024;
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    std::printf("port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    return sock;
}
} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || DefaultDepth(display, DefaultScreen(display)) != 24)
    {
        std::fprintf(stderr, "needs an X display of depth 24\n");
        return 1;
    }
    const int sock = bindLoopback();
    if (sock < 0)
    {
        std::perror("UDP socket");
        return 1;
    }

    int status = 0;
    {
        SquareWindow window(display);
        pollfd fds[] = { { ConnectionNumber(display), POLLIN, 0 }, { sock, POLLIN, 0 } };
        while (window.handleEvents())
        {
            if (poll(fds, 2, -1) < 0)
            {
                status = 1;
                break;
            }
            uint8_t datagram[2000];
            ssize_t size;
            while ((size = recv(sock, datagram, sizeof datagram, 0)) >= 0)
                window.apply(datagram, (size_t) size);
        }
    }
    close(sock);
    XCloseDisplay(display);
    return status;
}
