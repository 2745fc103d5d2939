/*
 * Speaks HTTP and WebSocket to a server on loopback over one socket. Everything read is appended
 * to received; request and nextFrame parse from its front and erase only what they used, so a
 * frame that arrives right behind an upgrade reply stays there for the next call. Their conditions
 * run under pumpUntil, and each run reads what has arrived and parses again from the start, so a
 * half-arrived reply or frame costs nothing but another try. An upgrade has to come before the
 * first frame in either direction.
 */
#include "support/WebTestClient.h"

#include "support/MessagePump.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

WebTestClient::WebTestClient(int serverPort, int receiveBufferSize)
    : port(serverPort)
{
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect, because TCP settles its window scaling during the handshake.
    if (receiveBufferSize > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferSize, sizeof receiveBufferSize);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t) port);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // The kernel completes the handshake on loopback; the server accepts when the loop runs.
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

WebTestClient::~WebTestClient()
{
    ::close(fd);
}

std::string WebTestClient::ownOrigin() const
{
    return "http://127.0.0.1:" + std::to_string(port);
}

bool WebTestClient::readAvailable()
{
    char buffer[16384];
    while (!ended)
    {
        const auto size = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero means the server closed in order; an error such as a reset counts as the end too.
        // With nothing to read, or after a signal, the loop stops and the next poll tries again.
        if (size > 0)
            received.append(buffer, (size_t) size);
        else if (size == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            ended = true;
        else
            break;
    }
    return !ended;
}

WebTestClient::Reply WebTestClient::request(const std::string& bytes)
{
    // MSG_NOSIGNAL makes a send to a closed connection fail with an error instead of killing the
    // test process with SIGPIPE.
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);

    Reply reply;
    const auto complete = [&]
    {
        readAvailable();
        const auto headEnd = received.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return false;
        // Keeps the line break of the last header, so every header line in Reply::headers ends the
        // same way.
        const auto head = received.substr(0, headEnd + 2);
        size_t length = 0;
        // The search is case-sensitive and 16 is the length of the searched text. Without this
        // header the body counts as empty.
        const auto at = head.find("content-length: ");
        if (at != std::string::npos)
            length = std::stoul(head.substr(at + 16));
        if (received.size() < headEnd + 4 + length)
            return false;
        // The three characters after the first space: "HTTP/1.1 101 ..." gives 101.
        reply.status = std::stoi(head.substr(head.find(' ') + 1, 3));
        reply.headers = head;
        reply.body = received.substr(headEnd + 4, length);
        received.erase(0, headEnd + 4 + length);
        return true;
    };
    pumpUntil(complete, 2000);
    return reply;
}

WebTestClient::Reply WebTestClient::get(const std::string& target)
{
    return request("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                   "\r\n\r\n");
}

int WebTestClient::upgrade(const std::string& target, const std::string& origin,
                           const std::string& host)
{
    auto bytes = "GET " + target + " HTTP/1.1\r\nHost: " +
                 (host.empty() ? "127.0.0.1:" + std::to_string(port) : host) +
                 "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!origin.empty())
        bytes += "Origin: " + origin + "\r\n";
    return request(bytes + "\r\n").status;
}

void WebTestClient::sendFrame(int opcode, const std::string& payload, bool final)
{
    std::string frame;
    // The top bit marks the last frame of a message: a whole text message starts with 0x81, an
    // unfinished one with 0x01.
    frame += (char) ((final ? 0x80 : 0) | opcode);
    const auto size = payload.size();
    // The top bit of the second byte says the frame is masked. A size of 5 gives 0x85; 300 gives
    // 0xFE, then 0x01 0x2C.
    if (size < 126)
        frame += (char) (0x80 | size);
    else if (size < 65536)
    {
        frame += (char) (0x80 | 126);
        frame += (char) (size >> 8);
        frame += (char) (size & 0xff);
    }
    else
    {
        frame += (char) (0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += (char) ((size >> shift) & 0xff);
    }
    const unsigned char mask[4] = { 0x37, 0xfa, 0x21, 0x3d };
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < size; ++i)
        frame += (char) (payload[i] ^ mask[i % 4]);
    send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
}

int WebTestClient::Frame::closeCode() const
{
    if (opcode != close || payload.size() < 2)
        return 0;
    // The casts keep bytes from 0x80 up from turning negative: 0x03 0xE8 gives 1000.
    return ((unsigned char) payload[0] << 8) | (unsigned char) payload[1];
}

std::optional<WebTestClient::Frame> WebTestClient::nextFrame(int timeoutMs)
{
    std::optional<Frame> frame;
    const auto complete = [&]
    {
        readAvailable();
        if (received.size() < 2)
            return false;
        const auto byte = [&](size_t i) { return (unsigned char) received[i]; };
        size_t length = byte(1) & 0x7f, at = 2;
        if (length == 126)
        {
            if (received.size() < 4)
                return false;
            length = (size_t) (byte(2) << 8 | byte(3));
            at = 4;
        }
        else if (length == 127)
        {
            if (received.size() < 10)
                return false;
            length = 0;
            for (size_t i = 2; i < 10; ++i)
                length = length << 8 | byte(i);
            at = 10;
        }
        // Nothing is erased until the whole frame is there, so a timeout in mid-frame loses no
        // bytes.
        if (received.size() < at + length)
            return false;
        // The final bit is dropped here, so each fragment of a message comes out as a frame of its
        // own.
        frame = Frame{ byte(0) & 0x0f, received.substr(at, length) };
        received.erase(0, at + length);
        return true;
    };
    pumpUntil(complete, timeoutMs);
    // As a browser does, answer a close with a close.
    if (frame && frame->opcode == close)
        sendFrame(close, frame->payload.substr(0, 2));
    return frame;
}

bool WebTestClient::waitForText(const std::string& wanted, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        // Rounded down to whole milliseconds, hence the 1 added below: with 0.4 ms left, nextFrame
        // still gets 1 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        const auto frame = nextFrame((int) left.count() + 1);
        if (frame && frame->opcode == text && frame->payload.find(wanted) != std::string::npos)
            return true;
    }
    return false;
}

bool WebTestClient::waitForEnd(int timeoutMs)
{
    return pumpUntil([this] { return !readAvailable(); }, timeoutMs);
}
