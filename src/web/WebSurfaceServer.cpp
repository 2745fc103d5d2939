#include "web/WebSurfaceServer.h"

#include "web/WebAccess.h"
#include "web/WebPageFiles.h"
#include "web/WebProtocol.h"

#include <libwebsockets.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

/** What the library keeps for each connection, zeroed when it makes it: the page a WebSocket
    carries, or the HTTP reply being written. */
struct WebSurfaceServer::Session
{
    WebPageConnection* page;
    // When the page last had nothing waiting or its socket last took a message, and whether
    // the stall timer is set. Cancelling the library's timer calls it at once, so it is never
    // cancelled: it runs out, and is set again while something waits.
    lws_usec_t progressAt;
    bool timerSet;

    const std::string* body; // the reply's body while one is being written
    bool replying;
};

class WebSurfaceServer::Callbacks
{
public:
    static int serve(lws* socket, lws_callback_reasons reason, void* user, void* in, size_t size)
    {
        auto* server = static_cast<WebSurfaceServer*>(lws_context_user(lws_get_context(socket)));
        auto* session = static_cast<Session*>(user);
        // The upgrade is checked before the WebSocket has its session.
        if (reason == LWS_CALLBACK_HTTP_CONFIRM_UPGRADE)
            return server != nullptr ? server->confirmUpgrade(socket) : -1;
        if (server == nullptr || session == nullptr)
        {
            // A request with nowhere to keep its state is hung up on, never served unchecked.
            const bool isRequest =
                reason == LWS_CALLBACK_HTTP || reason == LWS_CALLBACK_ESTABLISHED;
            return isRequest ? -1 : lws_callback_http_dummy(socket, reason, user, in, size);
        }

        // The library has dozens of reasons; those not named here get its default handling.
        switch ((int) reason)
        {
            case LWS_CALLBACK_HTTP:
                return server->serveHttp(socket, *session, static_cast<const char*>(in));
            case LWS_CALLBACK_HTTP_WRITEABLE:
                return server->writeHttpBody(socket, *session);
            case LWS_CALLBACK_ESTABLISHED:
                return server->openPage(socket, *session);
            case LWS_CALLBACK_RECEIVE:
                return server->receive(socket, *session, static_cast<const char*>(in), size);
            case LWS_CALLBACK_SERVER_WRITEABLE:
                return server->writePage(socket, *session);
            case LWS_CALLBACK_TIMER:
                return server->pageStalled(socket, *session);
            case LWS_CALLBACK_CLOSED:
                server->closePage(std::exchange(session->page, nullptr));
                return 0;
            default:
                return lws_callback_http_dummy(socket, reason, user, in, size);
        }
    }

    /** One protocol for HTTP and WebSocket alike; the library's chunks of an incoming message
        are at most a whole message long. */
    static inline const lws_protocols protocols[] = {
        { "kov-surface", serve, sizeof(Session), WebProtocol::maxPageMessageSize, 0, nullptr, 0 },
        { nullptr, nullptr, 0, 0, 0, nullptr, 0 }
    };
};

namespace
{
std::string header(lws* socket, lws_token_indexes token)
{
    char buffer[256];
    const auto length = lws_hdr_copy(socket, buffer, (int) sizeof buffer, token);
    return length > 0 ? std::string(buffer, (size_t) length) : std::string();
}

std::vector<std::string> queryArguments(lws* socket)
{
    std::vector<std::string> arguments;
    char buffer[128];
    for (int i = 0; lws_hdr_fragment_length(socket, WSI_TOKEN_HTTP_URI_ARGS, i) > 0; ++i)
    {
        // One too long for the buffer can be no key; it stays out.
        const auto length =
            lws_hdr_copy_fragment(socket, buffer, (int) sizeof buffer, WSI_TOKEN_HTTP_URI_ARGS, i);
        if (length >= 0)
            arguments.emplace_back(buffer, (size_t) length);
    }
    return arguments;
}

juce::String peerOf(lws* socket)
{
    char buffer[64] = {};
    lws_get_peer_simple(socket, buffer, sizeof buffer);
    return buffer;
}

/** Why no server can listen on port now, or nothing when a socket could. The library says
    only that it failed; this asks the system the same question. */
std::optional<juce::String> listenProblem(int port)
{
    const auto cause = [port](int error)
    {
        return "cannot listen on port " + juce::String(port) + ": " +
               (error == EADDRINUSE ? juce::String("it is in use")
                                    : juce::String(std::system_category().message(error)));
    };
    if (port < 0 || port > 65535)
        return juce::String("port must be 1-65535");

    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return cause(errno);
    const int on = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t) port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    close(probe);
    if (!bound)
        return cause(error);
    return std::nullopt;
}

/** The close code and reason that the WebSocket's close frame will carry. */
void setCloseReason(lws* socket, int code, std::string reason)
{
    lws_close_reason(socket, (lws_close_status) code,
                     reinterpret_cast<unsigned char*>(reason.data()), reason.size());
}

int addHeader(lws* socket, const char* name, const char* value, unsigned char** p,
              unsigned char* end)
{
    return lws_add_http_header_by_name(socket, reinterpret_cast<const unsigned char*>(name),
                                       reinterpret_cast<const unsigned char*>(value),
                                       (int) strlen(value), p, end);
}

/** Writes the status line and headers of a reply whose body (none for a refusal) follows
    when the socket can take it. */
int reply(lws* socket, unsigned status, const std::string* body)
{
    unsigned char buffer[LWS_PRE + 1024];
    auto* start = buffer + LWS_PRE;
    auto* p = start;
    auto* end = buffer + sizeof buffer - 1;

    if (lws_add_http_header_status(socket, status | LWSAHH_FLAG_NO_SERVER_NAME, &p, end) != 0)
        return -1;
    if (body != nullptr)
    {
        // The address carries the secret: no other site may see it as a referrer or frame the
        // page, and nothing keeps a copy.
        const char* const headers[][2] = {
            { "content-type:", "text/html; charset=utf-8" },
            { "cache-control:", "no-store" },
            { "referrer-policy:", "no-referrer" },
            { "x-content-type-options:", "nosniff" },
            { "content-security-policy:",
              "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
              "img-src data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
              "frame-ancestors 'none'" },
        };
        for (const auto& h : headers)
            if (addHeader(socket, h[0], h[1], &p, end) != 0)
                return -1;
    }
    const auto length = body != nullptr ? body->size() : 0;
    if (lws_add_http_header_content_length(socket, length, &p, end) != 0)
        return -1;
    return lws_finalize_write_http_header(socket, start, &p, end) != 0 ? -1 : 0;
}
} // namespace

WebSurfaceServer::WebSurfaceServer(WebSurfaceListener& surfaceListener, int stallSeconds)
    : listener(surfaceListener)
    , stalledPageSeconds(stallSeconds)
    , loop([this] { deliverEvents(); })
{
    // The library's notices would go to standard error; its errors still do.
    lws_set_log_level(LLL_ERR, nullptr);
}

WebSurfaceServer::~WebSurfaceServer()
{
    *alive = false;
    stop();
}

juce::Result WebSurfaceServer::start(int port, const WebSecret& newSecret)
{
    stop();
    if (const auto problem = listenProblem(port))
        return juce::Result::fail(*problem);

    void* foreignLoops[] = { loop.get() };
    lws_context_creation_info info{};
    info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS | LWS_SERVER_OPTION_LIBUV |
                   LWS_SERVER_OPTION_DISABLE_IPV6 | LWS_SERVER_OPTION_VALIDATE_UTF8;
    info.foreign_loops = foreignLoops;
    info.user = this;
    info.port = CONTEXT_PORT_NO_LISTEN;
    context = lws_create_context(&info);
    if (context != nullptr)
    {
        info.port = port;
        info.protocols = Callbacks::protocols;
        info.vhost_name = "kov";
        // The system notices a page whose network went away (and the page's buttons are
        // released) after 5 s of silence and three unanswered probes a second apart; while
        // data is on its way, see openPage.
        info.ka_time = 5;
        info.ka_probes = 3;
        info.ka_interval = 1;
        vhost = lws_create_vhost(context, &info);
    }
    if (vhost == nullptr)
    {
        stop();
        return juce::Result::fail(
            listenProblem(port).value_or("cannot listen on port " + juce::String(port)));
    }

    listeningPort = lws_get_vhost_listen_port(vhost);
    secret = newSecret;
    // The listening socket joins the loop's epoll set when the loop next runs.
    loop.serviceSoon();
    return juce::Result::ok();
}

void WebSurfaceServer::stop()
{
    if (context != nullptr)
    {
        // Closes every connection; each page's releases and close are queued on the way. On
        // a loop of the caller's the library closes its handles there first, and finishes
        // when it is called again after they have closed.
        auto* closing = std::exchange(context, nullptr);
        lws_context_destroy(closing);
        loop.drain();
        lws_context_destroy(closing);
        loop.drain();
    }
    vhost = nullptr;
    listeningPort = 0;
    secret.reset();
    while (!pages.empty())
        closePage(pages.front().connection.get());
    if (!events.empty())
        loop.serviceSoon();
}

void WebSurfaceServer::setSecret(const WebSecret& newSecret)
{
    secret = newSecret;
    for (auto& page : pages)
        if (!page.connection->isEnding())
            endPage(page, WebProtocol::closeAddressChanged, "the address changed");
}

void WebSurfaceServer::setLayout(int gridRows)
{
    gridRows =
        gridRows == WebSurfaceState::smallGridRows ? gridRows : WebSurfaceState::largeGridRows;
    if (gridRows == state.gridRows)
        return;
    state.gridRows = gridRows;
    for (auto& page : pages)
    {
        releaseAll(*page.connection, page.connection->releaseHidden(gridRows));
        if (page.connection->layoutChanged())
            wake(page);
    }
    if (!events.empty())
        loop.serviceSoon();
}

void WebSurfaceServer::setLed(int x, int y, LedColour colour)
{
    if (!WebSurfaceState::isCell(x, y))
        return;
    auto& led = state.leds[(size_t) WebSurfaceState::cellIndex(x, y)];
    if (led == (colour & 3))
        return;
    led = colour & 3;
    for (auto& page : pages)
        if (page.connection->ledChanged(x, y))
            wake(page);
}

void WebSurfaceServer::setHeld(int x, int y, bool isHeld)
{
    if (!WebSurfaceState::isCell(x, y))
        return;
    const auto cell = (size_t) WebSurfaceState::cellIndex(x, y);
    if (state.held[cell] == isHeld)
        return;
    state.held[cell] = isHeld;
    for (auto& page : pages)
        if (page.connection->heldChanged(x, y))
            wake(page);
}

int WebSurfaceServer::serveHttp(lws* socket, Session& session, const char* path)
{
    session.body = nullptr;
    session.replying = true;

    unsigned status = HTTP_STATUS_OK;
    if (const auto cause = refusal(socket))
    {
        refuse(socket, *cause);
        status = HTTP_STATUS_FORBIDDEN;
    }

    else if (lws_hdr_total_length(socket, WSI_TOKEN_GET_URI) <= 0)
        status = HTTP_STATUS_METHOD_NOT_ALLOWED;
    else if (path == nullptr || strcmp(path, "/") != 0)
        status = HTTP_STATUS_NOT_FOUND;
    else
        // Also while maxPages are open: the page then says so and waits for a place.
        session.body = &WebPageFiles::surfacePage();

    if (reply(socket, status, session.body) != 0)
        return -1;
    lws_callback_on_writable(socket);
    return 0;
}

int WebSurfaceServer::writeHttpBody(lws* socket, Session& session)
{
    if (!session.replying)
        return 0;
    if (session.body != nullptr && !session.body->empty())
    {
        sendBuffer.resize(LWS_PRE + session.body->size());
        std::copy(session.body->begin(), session.body->end(), sendBuffer.begin() + LWS_PRE);
        const auto size = session.body->size();
        if (lws_write(socket, sendBuffer.data() + LWS_PRE, size, LWS_WRITE_HTTP_FINAL) < (int) size)
            return -1;
    }
    session.body = nullptr;
    session.replying = false;
    return lws_http_transaction_completed(socket) != 0 ? -1 : 0;
}

std::optional<juce::String> WebSurfaceServer::refusal(lws* socket) const
{
    const auto arguments = queryArguments(socket);
    const auto key = WebAccess::keyArgument(arguments);
    if (!secret.has_value() || !key.has_value() || !secret->matches(*key))
        return "no valid key";
    return std::nullopt;
}

void WebSurfaceServer::refuse(lws* socket, const juce::String& cause)
{
    events.push_back({ Event::Kind::refused, 0, peerOf(socket), cause });
}

int WebSurfaceServer::confirmUpgrade(lws* socket)
{
    auto cause = refusal(socket);
    if (!cause.has_value())
    {
        const auto origin = header(socket, WSI_TOKEN_ORIGIN);
        if (!WebAccess::isSameOrigin(origin, header(socket, WSI_TOKEN_HOST)))
            cause = origin.empty() ? juce::String("no origin")
                                   : "foreign origin " + juce::String(WebAccess::printable(origin));
    }
    if (!cause.has_value())
        return 0;

    refuse(socket, *cause);
    // A positive answer tells the library that this reply ends the upgrade.
    return reply(socket, HTTP_STATUS_FORBIDDEN, nullptr) == 0 ? 1 : -1;
}

int WebSurfaceServer::openPage(lws* socket, Session& session)
{
    session.page = nullptr;
    if (getNumPages() >= maxPages)
    {
        const auto cause = std::to_string(maxPages) + " pages are open already";
        refuse(socket, cause);
        setCloseReason(socket, WebProtocol::closeFull, cause);
        return -1;
    }

    // Data the page leaves unacknowledged for 10 s ends the connection too; the system's own
    // retries would take minutes, and the page's buttons would stay held meanwhile.
    const unsigned unacknowledgedMs = 10000;
    setsockopt(lws_get_socket_fd(socket), IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledgedMs,
               sizeof unacknowledgedMs);

    auto connection =
        std::make_unique<WebPageConnection>(nextPageId++, peerOf(socket).toStdString());
    session.page = connection.get();
    events.push_back({ Event::Kind::opened, connection->getId(), connection->getPeer(), {} });
    pages.push_back({ std::move(connection), socket });
    wake(pages.back());
    return 0;
}

int WebSurfaceServer::receive(lws* socket, Session& session, const char* data, size_t size)
{
    if (session.page == nullptr)
        return -1;
    auto& page = *session.page;
    const bool last = lws_is_final_fragment(socket) && lws_remaining_packet_payload(socket) == 0;
    switch (page.receive(data, size, last))
    {
        case WebPageConnection::Received::partial:
            return 0;
        case WebPageConnection::Received::tooLarge:
            page.end("it sent a message over " + std::to_string(WebProtocol::maxPageMessageSize) +
                     " bytes");
            setCloseReason(socket, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE, {});
            return -1;
        case WebPageConnection::Received::complete:
            break;
    }
    const auto text = page.takeMessage();
    if (!lws_frame_is_binary(socket))
        handlePageMessage(page, text);
    return 0;
}

void WebSurfaceServer::handlePageMessage(WebPageConnection& page, const std::string& text)
{
    const auto message = WebProtocol::readPageMessage(text);
    if (!message.has_value() || page.isEnding() ||
        !WebSurfaceState::isShown(message->x, message->y, state.gridRows))
        return;

    using Kind = WebProtocol::PageMessage::Kind;
    if (message->kind == Kind::press ? page.press(message->x, message->y)
                                     : page.release(message->x, message->y))
        events.push_back(
            { message->kind == Kind::press ? Event::Kind::pressed : Event::Kind::released,
              page.getId(),
              page.getPeer(),
              {},
              message->x,
              message->y });
}

int WebSurfaceServer::writePage(lws* socket, Session& session)
{
    if (session.page == nullptr)
        return -1;
    auto& page = *session.page;
    // An ending page closes soon (see endPage); closing it here would drop its close frame.
    if (page.isEnding())
        return 0;

    const auto message = page.takeNextMessage(state);
    if (!message.empty())
    {
        sendBuffer.resize(LWS_PRE + message.size());
        std::copy(message.begin(), message.end(), sendBuffer.begin() + LWS_PRE);
        if (lws_write(socket, sendBuffer.data() + LWS_PRE, message.size(), LWS_WRITE_TEXT) <
            (int) message.size())
            return -1;
    }

    session.progressAt = lws_now_usecs();
    if (page.hasPending())
        lws_callback_on_writable(socket);
    return 0;
}

int WebSurfaceServer::pageStalled(lws* socket, Session& session)
{
    session.timerSet = false;
    if (session.page == nullptr)
        return -1;
    auto& page = *session.page;
    if (page.isEnding())
        return -1;
    if (!page.hasPending())
        return 0;

    const auto stall = stalledPageSeconds * LWS_USEC_PER_SEC;
    const auto waited = lws_now_usecs() - session.progressAt;
    if (waited < stall)
    {
        setStallTimer(socket, session, stall - waited);
        return 0;
    }
    page.end("it took nothing for " + std::to_string(stalledPageSeconds) + " s");
    return -1;
}

void WebSurfaceServer::closePage(WebPageConnection* connection)
{
    if (connection == nullptr)
        return;
    releaseAll(*connection, connection->releaseAll());
    events.push_back({ Event::Kind::closed, connection->getId(), connection->getPeer(),
                       connection->getEndCause() });
    pages.erase(std::remove_if(pages.begin(), pages.end(),
                               [&](const Page& page)
                               { return page.connection.get() == connection; }),
                pages.end());
}

void WebSurfaceServer::releaseAll(WebPageConnection& page,
                                  const std::vector<WebSurfaceState::Cell>& cells)
{
    for (const auto& cell : cells)
        events.push_back(
            { Event::Kind::released, page.getId(), page.getPeer(), {}, cell.x, cell.y });
}

void WebSurfaceServer::endPage(const Page& page, int code, const std::string& cause)
{
    page.connection->end(cause);
    setCloseReason(page.socket, code, cause);
    // Closed from the timer's callback (see pageStalled), which lets the library send the
    // close frame first; closing from a write or a timeout drops it.
    if (auto* session = static_cast<Session*>(lws_wsi_user(page.socket)))
        setStallTimer(page.socket, *session, 1);
    wakeLibrary();
}

void WebSurfaceServer::wake(const Page& page)
{
    lws_callback_on_writable(page.socket);
    if (auto* session = static_cast<Session*>(lws_wsi_user(page.socket)))
    {
        session->progressAt = lws_now_usecs();
        if (!session->timerSet)
        {
            setStallTimer(page.socket, *session, stalledPageSeconds * LWS_USEC_PER_SEC);
            wakeLibrary();
        }
    }
    loop.serviceSoon();
}

void WebSurfaceServer::wakeLibrary()
{
    // The library sets the loop's timer for its own timers only after it has served a socket;
    // its wake-up pipe is one. Without this, a page that cannot be written would never time
    // out while nothing else happens.
    lws_cancel_service(context);
    loop.serviceSoon();
}

void WebSurfaceServer::setStallTimer(lws* socket, Session& session, std::int64_t delay)
{
    session.timerSet = true;
    lws_set_timer_usecs(socket, delay);
}

void WebSurfaceServer::deliverEvents()
{
    // The listener may stop, restart or destroy the server from any of these calls.
    const auto stillAlive = alive;
    const auto delivering = std::exchange(events, {});
    for (const auto& event : delivering)
    {
        if (!*stillAlive)
            return;
        switch (event.kind)
        {
            case Event::Kind::opened:
                listener.webPageOpened(event.page, event.peer);
                break;
            case Event::Kind::closed:
                listener.webPageClosed(event.page, event.peer, event.cause);
                break;
            case Event::Kind::pressed:
                listener.webButtonPressed(event.page, event.x, event.y);
                break;
            case Event::Kind::released:
                listener.webButtonReleased(event.page, event.x, event.y);
                break;
            case Event::Kind::refused:
                listener.webRequestRefused(event.peer, event.cause);
                break;
        }
    }
}
