#pragma once

#include "web/WebEventLoop.h"
#include "web/WebPageConnection.h"
#include "web/WebSecret.h"
#include "web/WebSurfaceListener.h"
#include "web/WebSurfaceState.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct lws;
struct lws_context;
struct lws_vhost;

/** The web surface: an HTTP and WebSocket server that serves the matrix as a page to any
    browser that has its address, shows every page what the view feeds it (the layout, the
    LEDs, the held buttons) and reports what the pages press.

    Only whoever has the secret gets in: every HTTP request and WebSocket upgrade without the
    right `k=` in its query gets 403 and nothing else, and an upgrade whose Origin is not the
    page's own (http:// and the Host it came to) is refused. At most maxPages pages are open at
    once; the next one is told so when it connects (its page then waits for a place). A page whose
   message exceeds 4096 bytes is closed. Changes wait per cell for each page (see
   WebPageConnection), sent when its socket can take them; a page that has had changes waiting for
   stalledPageSeconds while its socket took nothing is dropped, so a page that does not read never
   holds anything up.

    It runs on the message thread, driven by the message loop (WebEventLoop): no thread of its
    own, and nothing runs while no page and no request is active. Every call is made on the
    message thread; the listener hears from the message loop, never from inside a call. */
class WebSurfaceServer
{
public:
    static constexpr int maxPages = 8;
    static constexpr int defaultStalledPageSeconds = 5;

    /** Stopped at first; the listener must outlive the server. */
    explicit WebSurfaceServer(WebSurfaceListener& listener,
                              int stalledPageSeconds = defaultStalledPageSeconds);

    /** Stops without telling the listener anything more. */
    ~WebSurfaceServer();

    WebSurfaceServer(const WebSurfaceServer&) = delete;
    WebSurfaceServer& operator=(const WebSurfaceServer&) = delete;

    /** Listens on port (0: one the system picks) on every IPv4 address, with secret; a running
        server is stopped first. On failure nothing listens and the error says why, for people:
        "cannot listen on port 8016: it is in use". */
    juce::Result start(int port, const WebSecret& secret);

    /** Closes every page and stops listening; the pages' releases and closes follow. */
    void stop();

    bool isRunning() const noexcept { return context != nullptr; }
    /** The port it listens on; 0 while stopped. */
    int getPort() const noexcept { return listeningPort; }
    int getNumPages() const noexcept { return (int) pages.size(); }

    /** From now on only secret opens pages; every page opened with the old one is closed (its
        releases and close follow), told that the address changed. */
    void setSecret(const WebSecret& secret);

    /** What the pages show. Kept while stopped too; a page gets all of it when it opens. A
        layout change releases the buttons that pages hold in the cells it hides. */
    void setLayout(int gridRows);
    /** x 0-17, y 0-16; other cells are ignored. */
    void setLed(int x, int y, LedColour colour);
    void setHeld(int x, int y, bool isHeld);

private:
    class Callbacks;
    struct Session;

    struct Page
    {
        std::unique_ptr<WebPageConnection> connection;
        lws* socket;
    };

    struct Event
    {
        enum class Kind
        {
            opened,
            closed,
            pressed,
            released,
            refused
        };

        Kind kind;
        int page;
        juce::String peer, cause;
        int x = 0, y = 0;
    };

    int serveHttp(lws* socket, Session& session, const char* path);
    int writeHttpBody(lws* socket, Session& session);
    int confirmUpgrade(lws* socket);
    int openPage(lws* socket, Session& session);
    int receive(lws* socket, Session& session, const char* data, size_t size);
    int writePage(lws* socket, Session& session);
    int pageStalled(lws* socket, Session& session);
    void setStallTimer(lws* socket, Session& session, std::int64_t delay);
    void closePage(WebPageConnection* connection);
    void handlePageMessage(WebPageConnection& page, const std::string& text);

    std::optional<juce::String> refusal(lws* socket) const;
    void refuse(lws* socket, const juce::String& cause);
    void wake(const Page& page);
    void endPage(const Page& page, int code, const std::string& cause);
    void wakeLibrary();
    void releaseAll(WebPageConnection& page, const std::vector<WebSurfaceState::Cell>& cells);
    void deliverEvents();

    WebSurfaceListener& listener;
    const int stalledPageSeconds;
    WebEventLoop loop;

    lws_context* context = nullptr;
    lws_vhost* vhost = nullptr;
    int listeningPort = 0;
    std::optional<WebSecret> secret;

    WebSurfaceState state;
    std::vector<Page> pages; // in the order they opened
    int nextPageId = 1;

    std::vector<Event> events; // for the listener, delivered after the loop's run
    std::vector<unsigned char> sendBuffer;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
