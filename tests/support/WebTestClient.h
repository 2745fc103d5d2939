#pragma once

#include <optional>
#include <string>

/** A bare TCP client of the web surface for tests, in the same process as the server: it
    sends exactly the bytes a test asks for (HTTP requests, WebSocket frames masked as a
    browser masks them) and reads the replies, running the message loop while it waits, so
    that the server on the same thread serves it. Every wait is bounded. */
class WebTestClient
{
public:
    /** Connects to 127.0.0.1:port; a receiveBufferSize above 0 shrinks the socket's receive
        buffer first (a page that reads slowly). */
    explicit WebTestClient(int port, int receiveBufferSize = 0);
    ~WebTestClient();

    WebTestClient(const WebTestClient&) = delete;
    WebTestClient& operator=(const WebTestClient&) = delete;

    struct Reply
    {
        int status = 0; // 0: no whole reply within the wait
        std::string headers, body;
    };

    /** Sends request (a whole HTTP request) and waits for the reply's head and, if it has a
        Content-Length, its body. */
    Reply request(const std::string& request);
    Reply get(const std::string& target);

    /** A WebSocket upgrade of target, from a page of origin (none when empty) to host (by
        default 127.0.0.1:port); returns the reply's status, 101 when the upgrade is done. */
    int upgrade(const std::string& target, const std::string& origin, const std::string& host = {});

    /** The Origin a page of the server has: http://127.0.0.1:port. */
    std::string ownOrigin() const;

    enum Opcode
    {
        continuation = 0,
        text = 1,
        close = 8
    };

    /** One masked frame; final false leaves the message open for continuation frames. */
    void sendFrame(int opcode, const std::string& payload, bool final = true);

    struct Frame
    {
        int opcode;
        std::string payload;
        /** For a close frame, its code; 0 when it has none. */
        int closeCode() const;
    };

    /** The next frame from the server, or nothing when none comes within timeoutMs. A close
        frame is answered with one, as browsers do. */
    std::optional<Frame> nextFrame(int timeoutMs = 2000);

    /** Waits for the next text message that contains text; frames before it are skipped.
        False when none comes within timeoutMs. */
    bool waitForText(const std::string& wanted, int timeoutMs = 2000);

    /** Waits until the server has closed the connection (all its data read); false if it is
        still open after timeoutMs. */
    bool waitForEnd(int timeoutMs = 2000);

    /** Stops reading: what the server sends piles up in the socket's buffers. */
    int descriptor() const noexcept { return fd; }

private:
    /** Reads what has arrived; false once the server has closed the connection. */
    bool readAvailable();

    const int port;
    int fd = -1;
    bool ended = false;
    std::string received;
};
