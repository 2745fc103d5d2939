// A web surface with no matrix behind it, for the end-to-end tests and the benchmarks: it
// prints what the server reports, one line each, and takes commands, one per line on standard
// input or one per UDP datagram on its command port:
//
//   led X Y COLOUR       COLOUR 0-3 (off, green, red, yellow)
//   layout ROWS          16 or 8
//   secret new|TEXT      a new secret; prints "key TEXT"
//   stop | start PORT    stops listening; listens again (0: any free port)
//   quit                 ends the program (so does the end of standard input)
//
// As the matrix would, it shows a cell held while any page holds it.
//
// Options: --port N (default 0: any free port), --key TEXT (default: a new secret),
// --stall-seconds N. It prints "listening PORT KEY UDP-PORT" when ready, and
// "[WEB] CAUSE" and exits with 1 when it cannot listen.

#include "web/WebSurfaceServer.h"

#include <juce_events/juce_events.h>

#include <array>
#include <iostream>
#include <map>
#include <sstream>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
class TestServer : private WebSurfaceListener
{
public:
    TestServer(int stallSeconds, WebSecret key)
        : server(*this, stallSeconds)
        , secret(key)
    {
        openCommandSocket();
        juce::LinuxEventLoop::registerFdCallback(
            STDIN_FILENO, [this](int) { readStandardInput(); }, POLLIN);
    }

    ~TestServer()
    {
        if (readingInput)
            juce::LinuxEventLoop::unregisterFdCallback(STDIN_FILENO);
        juce::LinuxEventLoop::unregisterFdCallback(commandSocket);
        close(commandSocket);
    }

    bool start(int port)
    {
        const auto result = server.start(port, secret);
        if (result.failed())
        {
            say("[WEB] " + result.getErrorMessage().toStdString());
            return false;
        }
        say("listening " + std::to_string(server.getPort()) + " " + secret.text() + " " +
            std::to_string(commandPort));
        return true;
    }

private:
    void webPageOpened(int page, const juce::String& peer) override
    {
        say("opened " + std::to_string(page) + " " + peer.toStdString());
    }

    void webPageClosed(int page, const juce::String& peer, const juce::String& cause) override
    {
        say("closed " + std::to_string(page) + " " + peer.toStdString() + " " +
            cause.toStdString());
    }

    void webButtonPressed(int page, int x, int y) override
    {
        say("pressed " + std::to_string(page) + " " + std::to_string(x) + " " + std::to_string(y));
        if (++holders[{ x, y }] == 1)
            server.setHeld(x, y, true);
    }

    void webButtonReleased(int page, int x, int y) override
    {
        say("released " + std::to_string(page) + " " + std::to_string(x) + " " + std::to_string(y));
        if (--holders[{ x, y }] == 0)
            server.setHeld(x, y, false);
    }

    void webRequestRefused(const juce::String& peer, const juce::String& cause) override
    {
        say("refused " + peer.toStdString() + " " + cause.toStdString());
    }

    static void say(const std::string& line) { std::cout << line << std::endl; }

    void openCommandSocket()
    {
        commandSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(commandSocket, reinterpret_cast<sockaddr*>(&address), size);
        getsockname(commandSocket, reinterpret_cast<sockaddr*>(&address), &size);
        commandPort = ntohs(address.sin_port);
        juce::LinuxEventLoop::registerFdCallback(
            commandSocket, [this](int) { readDatagrams(); }, POLLIN);
    }

    void readDatagrams()
    {
        std::array<char, 512> buffer;
        for (;;)
        {
            const auto size = recv(commandSocket, buffer.data(), buffer.size(), 0);
            if (size < 0)
                return;
            run(std::string(buffer.data(), (size_t) size));
        }
    }

    void readStandardInput()
    {
        std::array<char, 4096> buffer;
        const auto size = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (size <= 0)
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            juce::LinuxEventLoop::unregisterFdCallback(STDIN_FILENO);
            readingInput = false;
            return;
        }
        pendingInput.append(buffer.data(), (size_t) size);
        for (auto end = pendingInput.find('\n'); end != std::string::npos;
             end = pendingInput.find('\n'))
        {
            run(pendingInput.substr(0, end));
            pendingInput.erase(0, end + 1);
        }
    }

    void run(const std::string& line)
    {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "led")
        {
            int x = -1, y = -1, colour = 0;
            words >> x >> y >> colour;
            server.setLed(x, y, colour);
        }
        else if (command == "layout")
        {
            int rows = 16;
            words >> rows;
            server.setLayout(rows);
        }
        else if (command == "secret")
        {
            std::string text;
            words >> text;
            const auto next = text == "new" ? WebSecret::generate() : WebSecret::fromText(text);
            if (!next.has_value())
                return say("bad secret");
            secret = *next;
            server.setSecret(secret);
            say("key " + secret.text());
        }
        else if (command == "stop")
            server.stop();
        else if (command == "start")
        {
            int port = 0;
            words >> port;
            start(port);
        }
        else if (command == "quit")
            juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    WebSurfaceServer server;
    WebSecret secret;
    std::map<std::pair<int, int>, int> holders;
    int commandSocket = -1;
    int commandPort = 0;
    std::string pendingInput;
    bool readingInput = true;
};
} // namespace

int main(int argc, char** argv)
{
    int port = 0, stallSeconds = WebSurfaceServer::defaultStalledPageSeconds;
    auto secret = WebSecret::generate();
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--port")
            port = std::stoi(value);
        else if (option == "--stall-seconds")
            stallSeconds = std::stoi(value);
        else if (option == "--key")
            secret = WebSecret::fromText(value);
    }
    if (!secret.has_value())
    {
        std::cerr << "no usable secret\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    int status = 0;
    {
        TestServer server(stallSeconds, *secret);
        if (server.start(port))
            juce::MessageManager::getInstance()->runDispatchLoop();
        else
            status = 1;
    }
    return status;
}
