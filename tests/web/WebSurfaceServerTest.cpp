/*
 * Runs a real WebSurfaceServer on a free port and talks to it through WebTestClient over loopback.
 * What the server reports goes to a RecordingListener, which keeps it as lines of text in order of
 * arrival. A test sends frames, pumps the message loop until an expected line or frame is there,
 * and then often compares the whole tail of the list, so that an extra, missing or misplaced
 * report fails. The fixture starts the server with a fresh secret before each test, and openPage
 * leaves a page whose first state message has been read, so the next frame is a reaction to the
 * test.
 */
#include "web/WebSurfaceServer.h"

#include "support/MessagePump.h"
#include "support/WebTestClient.h"
#include "web/WebProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
/** Every report of the server as a line: "opened 1 127.0.0.1", "pressed 1 3 4", ... */
class RecordingListener : public WebSurfaceListener
{
public:
    // In order of arrival. Tests read it directly and may clear it between cases.
    std::vector<std::string> events;

    // Pumps the message loop while it waits, since the server does its work there. The whole line
    // must be equal: "closed 1 " matches just a close with an empty cause. Returns false when the
    // time runs out.
    bool waitFor(const std::string& event, int timeoutMs = 2000)
    {
        return pumpUntil([&] { return has(event); }, timeoutMs);
    }

    bool has(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    // As waitFor, but for lines whose end the test leaves open, such as a "foreign origin"
    // followed by a port that differs from run to run.
    bool waitForStart(const std::string& prefix, int timeoutMs = 2000)
    {
        return pumpUntil([&] { return from(prefix).size() > 0; }, timeoutMs);
    }

    /** The events from the first that starts with prefix on. */
    std::vector<std::string> from(const std::string& prefix) const
    {
        // rfind with position 0 can match at the start alone, so this is a starts-with test. If no
        // line matches, first is the end and the result is empty.
        const auto first = std::find_if(events.begin(), events.end(),
                                        [&](const auto& e) { return e.rfind(prefix, 0) == 0; });
        return { first, events.end() };
    }

private:
    void webPageOpened(int page, const juce::String& peer) override
    {
        events.push_back("opened " + std::to_string(page) + " " + peer.toStdString());
    }
    // The peer is left out. An empty cause still leaves the space after the page number, so the
    // tests expect "closed 1 " with that space.
    void webPageClosed(int page, const juce::String&, const juce::String& cause) override
    {
        events.push_back("closed " + std::to_string(page) + " " + cause.toStdString());
    }
    void webButtonPressed(int page, int x, int y) override
    {
        events.push_back("pressed " + cell(page, x, y));
    }
    void webButtonReleased(int page, int x, int y) override
    {
        events.push_back("released " + cell(page, x, y));
    }
    void webRequestRefused(const juce::String& peer, const juce::String& cause) override
    {
        events.push_back("refused " + peer.toStdString() + " " + cause.toStdString());
    }

    // Page first, then column and row: page 1 at x 3, y 4 gives "1 3 4".
    static std::string cell(int page, int x, int y)
    {
        return std::to_string(page) + " " + std::to_string(x) + " " + std::to_string(y);
    }
};

// The JSON message of a page: press(3, 4) gives {"v":1,"type":"press","x":3,"y":4}. With "release"
// as the type, the rest stays the same.
std::string press(int x, int y, const char* type = "press")
{
    return std::string(R"({"v":1,"type":")") + type + R"(","x":)" + std::to_string(x) + R"(,"y":)" +
           std::to_string(y) + "}";
}

// Gives each test a running server, its listener and its secret. The helpers read port and secret
// at the time of the call, so a test that assigns either one redirects withKey and openPage to
// another server or key.
class WebSurfaceServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, so the real number has to be asked for after
        // the start.
        const auto started = server.start(0, secret);
        ASSERT_TRUE(started.wasOk()) << started.getErrorMessage();
        port = server.getPort();
        ASSERT_GT(port, 0);
    }

    std::string withKey(const std::string& path = "/") const
    {
        return path + "?k=" + secret.text();
    }

    /** A page that has opened and has its whole state. */
    std::unique_ptr<WebTestClient> openPage(int receiveBufferSize = 0)
    {
        auto page = std::make_unique<WebTestClient>(port, receiveBufferSize);
        // EXPECT and not ASSERT: the fatal macros return without a value, which a function with a
        // return type does not allow. A failed upgrade therefore still returns the client.
        EXPECT_EQ(101, page->upgrade(withKey(), page->ownOrigin()));
        EXPECT_TRUE(page->waitForText(R"("type":"state")"));
        return page;
    }

    // Declared before the server, which holds a reference to it, so it is destroyed after the
    // server.
    RecordingListener listener;
    WebSurfaceServer server{ listener };
    WebSecret secret = *WebSecret::generate();
    int port = 0;
};
} // namespace

TEST_F(WebSurfaceServerTest, AnHttpRequestWithoutTheRightKeyGets403AndNothingElse)
{
    // A well-formed key of the same length, so that its refusal can come from the value alone.
    const auto wrong = *WebSecret::generate();
    // The target with two keys has the wrong one first: a right key after it does not help. The
    // last two have no key at all, and they get 403 like the others, not 404, so a path tells
    // nothing to a client without the key.
    const std::string targets[] = {
        "/",
        "/?k=",
        "/?k=" + wrong.text(),
        "/?k=" + secret.text() + "x",
        "/?k=" + secret.text().substr(0, 21),
        "/?x=1&k=" + wrong.text() + "&k=" + secret.text(),
        "/favicon.ico",
        "/surface.js",
    };
    for (const auto& target : targets)
    {
        WebTestClient client(port);
        const auto reply = client.get(target);
        EXPECT_EQ(403, reply.status) << target;
        EXPECT_EQ("", reply.body) << target;
        EXPECT_EQ(std::string::npos, reply.headers.find("content-type")) << target;
    }
    // One report for each target, all with the same cause, whether the key was missing, empty, too
    // long, too short or wrong.
    EXPECT_EQ(std::size(targets),
              (size_t) std::count(listener.events.begin(), listener.events.end(),
                                  "refused 127.0.0.1 no valid key"));
}

TEST_F(WebSurfaceServerTest, TheKeyOpensThePageWithItsScriptAndStyleInside)
{
    WebTestClient client(port);
    const auto page = client.get(withKey());
    ASSERT_EQ(200, page.status);
    EXPECT_NE(std::string::npos, page.headers.find("content-type: text/html"));
    EXPECT_NE(std::string::npos, page.headers.find("referrer-policy: no-referrer"));
    EXPECT_NE(std::string::npos, page.body.find(R"(<div id="surface")"));
    EXPECT_NE(std::string::npos, page.body.find("new WebSocket("));
    EXPECT_NE(std::string::npos, page.body.find("aria-pressed"));
    // The markers for the script and the style must be gone: one still in the body would mean that
    // its content was not put in.
    EXPECT_EQ(std::string::npos, page.body.find("/*surface.js*/"));
    EXPECT_EQ(std::string::npos, page.body.find("/*surface.css*/"));
    EXPECT_EQ(std::string::npos, page.body.find(" src=")) << "nothing is fetched";
    EXPECT_EQ(std::string::npos, page.body.find("<link rel=\"stylesheet\""));

    // The same connection, kept alive: only the page's path is served.
    EXPECT_EQ(404, client.get(withKey("/index.html")).status);
    // The right key and path do not suffice: another method than the page's GET is answered with
    // 405. The length of 0 ends the request, so that no body is waited for.
    EXPECT_EQ(405, client
                       .request("POST " + withKey() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(port) + "\r\nContent-Length: 0\r\n\r\n")
                       .status);
    // 404 and 405 are answers to a client that has the key, so they are not reported as refusals.
    // The front of the list is read just when the check fails, and then the list has an element.
    EXPECT_TRUE(listener.events.empty()) << listener.events.front();
}

TEST_F(WebSurfaceServerTest, AnUpgradeNeedsTheKeyAndThePagesOwnOrigin)
{
    const auto own = "http://127.0.0.1:" + std::to_string(port);
    const struct
    {
        std::string target, origin, host;
        int status;
        const char* refusal;
    } cases[] = {
        { withKey(), own, "", 101, nullptr },
        { withKey(), "HTTP://127.0.0.1:" + std::to_string(port), "", 101, nullptr },
        // A page loaded from another name of the machine has that name as its origin.
        { withKey(), "http://localhost:" + std::to_string(port),
          "localhost:" + std::to_string(port), 101, nullptr },
        { "/", own, "", 403, "no valid key" },
        { "/?k=" + WebSecret::generate()->text(), own, "", 403, "no valid key" },
        { withKey(), "http://evil.example", "", 403, "foreign origin http://evil.example" },
        { withKey(), "http://127.0.0.1:" + std::to_string(port + 1), "", 403, "foreign origin" },
        { withKey(), "https://127.0.0.1:" + std::to_string(port), "", 403, "foreign origin" },
        { withKey(), "null", "", 403, "foreign origin null" },
        { withKey(), "", "", 403, "no origin" },
        { withKey(), "http://localhost:" + std::to_string(port), "", 403, "foreign origin" },
    };
    for (const auto& c : cases)
    {
        // Several cases share a cause, so a line left over from the case before would satisfy the
        // wait of this one.
        listener.events.clear();
        WebTestClient client(port);
        EXPECT_EQ(c.status, client.upgrade(c.target, c.origin, c.host))
            << c.target << " from " << c.origin;
        if (c.refusal != nullptr)
        {
            // A prefix is enough here: some cases give the whole origin, others stop at "foreign
            // origin".
            EXPECT_TRUE(listener.waitForStart("refused 127.0.0.1 " + std::string(c.refusal)))
                << c.origin;
            EXPECT_TRUE(client.waitForEnd());
        }
        else
            EXPECT_TRUE(client.waitForText(R"({"v":1,"type":"state")")) << c.origin;
    }
}

TEST_F(WebSurfaceServerTest, AtMostEightPagesAreOpenAndTheNinthIsToldSo)
{
    std::vector<std::unique_ptr<WebTestClient>> pages;
    // Pages are numbered from 1 in the order they open, so the loop counts from 1 to know the line
    // to wait for.
    for (int i = 1; i <= WebSurfaceServer::maxPages; ++i)
    {
        pages.push_back(openPage());
        EXPECT_TRUE(listener.waitFor("opened " + std::to_string(i) + " 127.0.0.1"));
    }
    EXPECT_EQ(8, server.getNumPages());

    WebTestClient ninth(port);
    // The upgrade itself succeeds. The refusal follows as a close frame, in place of the state
    // that other pages get first.
    ASSERT_EQ(101, ninth.upgrade(withKey(), ninth.ownOrigin()));
    const auto frame = ninth.nextFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(WebProtocol::closeFull, frame->closeCode());
    // The payload of a close frame starts with its code in two bytes; the text comes after them.
    EXPECT_EQ("8 pages are open already", frame->payload.substr(2));
    EXPECT_TRUE(listener.waitFor("refused 127.0.0.1 8 pages are open already"));

    // Index 2 is page 3, since the numbers start at 1. Destroying the client ends its connection,
    // which the server reports with an empty cause.
    pages.erase(pages.begin() + 2);
    EXPECT_TRUE(listener.waitFor("closed 3 "));
    pages.push_back(openPage());
    // The new page is number 9, not 3: a number is not given out again, and the refused client did
    // not use one up.
    EXPECT_TRUE(listener.waitFor("opened 9 127.0.0.1"));
    EXPECT_EQ(8, server.getNumPages());
}

TEST_F(WebSurfaceServerTest, AMessageOver4KiBClosesItsPage)
{
    auto page = openPage();
    // Exactly the limit: read, and a valid press at that.
    auto message = press(1, 1);
    // Pads the JSON inside its closing brace. press(1, 1) has 34 characters and the pad member
    // needs 9 besides its value (8 before it and the closing quote), so the value gets 4096 - 34 -
    // 9 = 4053 characters and the message is 4096 long.
    message.insert(message.size() - 1,
                   R"(,"pad":")" + std::string(4096 - message.size() - 9, 'x') + "\"");
    ASSERT_EQ(4096u, message.size());
    page->sendFrame(WebTestClient::text, message);
    EXPECT_TRUE(listener.waitFor("pressed 1 1 1"));

    // One byte over the limit. The content does not matter, as the size alone closes the page.
    page->sendFrame(WebTestClient::text, std::string(4097, ' '));
    const auto frame = page->nextFrame();
    ASSERT_TRUE(frame.has_value());
    // 1009 is the WebSocket protocol's code for a message that is too big.
    EXPECT_EQ(1009, frame->closeCode());
    EXPECT_TRUE(listener.waitFor("closed 1 it sent a message over 4096 bytes"));
    // The cell that the page still held is released before the close is reported, so a listener is
    // not left with a stuck button.
    EXPECT_EQ((std::vector<std::string>{ "released 1 1 1",
                                         "closed 1 it sent a message over 4096 bytes" }),
              listener.from("released"));

    // Cut into frames that are each under the limit.
    auto second = openPage();
    // The false marks a frame that is not the last of its message. Two times 3000 bytes make 6000,
    // so the limit has to count the message and not the single frame.
    second->sendFrame(WebTestClient::text, std::string(3000, ' '), false);
    second->sendFrame(WebTestClient::continuation, std::string(3000, ' '));
    const auto secondClose = second->nextFrame();
    ASSERT_TRUE(secondClose.has_value());
    EXPECT_EQ(1009, secondClose->closeCode());
    EXPECT_TRUE(listener.waitFor("closed 2 it sent a message over 4096 bytes"));
}

TEST_F(WebSurfaceServerTest, APageThatDoesNotReadIsDroppedAndHoldsUpNoOther)
{
    constexpr int stallSeconds = 1;
    // A second server with a short stall limit; the fixture's own keeps running without pages.
    // Both report to the same listener, and page numbers here are those of the second server: 1
    // for the reader, 2 for the stuck page.
    WebSurfaceServer quick(listener, stallSeconds);
    ASSERT_TRUE(quick.start(0, secret).wasOk());
    // From here on openPage connects to the second server.
    port = quick.getPort();

    auto reader = openPage();
    // The small receive buffer fills soon when nobody reads, so that the server's writes come to a
    // halt early.
    auto stuck = openPage(2048);
    // A held cell, to show that dropping the page releases it.
    stuck->sendFrame(WebTestClient::text, press(4, 7));
    ASSERT_TRUE(listener.waitFor("pressed 2 4 7"));

    // Every LED changes again and again; the stuck page reads nothing, the other all.
    const auto dropped = "closed 2 it took nothing for " + std::to_string(stallSeconds) + " s";
    int round = 0;
    const bool wasDropped = pumpUntil(
        [&]
        {
            ++round;
            // Cells count along rows of 18, so cell 40 is x 4, y 2. Adding the round moves every
            // colour one step on each time, so that no call repeats the value a cell already has.
            for (int cell = 0; cell < WebSurfaceState::numCells; ++cell)
                quick.setLed(cell % 18, cell / 18, (cell + round) % 4);
            // Takes whatever has arrived without waiting. Without this the reader would stall as
            // well and be dropped like the other page.
            while (reader->nextFrame(0))
                ;
            return listener.has(dropped);
        },
        30000);
    // The buffers on the way must fill before the stall can begin, so the wait is far longer than
    // the limit of one second.
    ASSERT_TRUE(wasDropped) << "after " << round << " rounds";
    EXPECT_EQ((std::vector<std::string>{ "released 2 4 7", dropped }), listener.from("released"));

    // The reader sees the final state.
    quick.setLed(0, 0, LedColours::yellow);
    quick.setLed(17, 16, LedColours::yellow);
    EXPECT_TRUE(reader->waitForText(R"([17,16,"yellow"])"));
    EXPECT_EQ(1, quick.getNumPages());
}

TEST_F(WebSurfaceServerTest, PressesOfShownCellsAreReportedAndAGonePageReleasesInOrder)
{
    // Set before the page opens, so that its presses are judged by the small layout from the
    // start.
    server.setLayout(WebSurfaceState::smallGridRows);
    auto page = openPage();
    const std::string messages[] = {
        press(3, 4),
        press(3, 4),                       // held already: no second press
        press(5, 5, "release"),            // not held: nothing
        press(3, 10),                      // hidden in 16x8+X
        press(17, 16),                     // never shown
        R"({"v":1,"type":"press","x":3,)", // unreadable: ignored, the page stays
        press(16, 16),
        press(17, 7),
        press(0, 16),
        press(3, 4, "release"),
        press(3, 4),
    };
    for (const auto& message : messages)
        page->sendFrame(WebTestClient::text, message);
    // Seven lines: the opening, four presses, one release and the second press of 3 4. That press
    // has the same text as the first, so waiting for the line would not tell them apart; the count
    // does.
    ASSERT_TRUE(listener.waitFor("pressed 1 3 4") &&
                pumpUntil([&] { return listener.events.size() >= 7; }));
    page.reset();
    ASSERT_TRUE(listener.waitFor("closed 1 "));
    // The release at the close follows the order of the presses still held. Cell 3 4 was let go
    // and pressed again, so it now comes last, after 0 16.
    EXPECT_EQ((std::vector<std::string>{ "opened 1 127.0.0.1", "pressed 1 3 4", "pressed 1 16 16",
                                         "pressed 1 17 7", "pressed 1 0 16", "released 1 3 4",
                                         "pressed 1 3 4", "released 1 16 16", "released 1 17 7",
                                         "released 1 0 16", "released 1 3 4", "closed 1 " }),
              listener.events);
}

TEST_F(WebSurfaceServerTest, ChangesReachEveryPageInTheirLatestState)
{
    auto first = openPage();
    auto second = openPage();
    // Three changes in a row without pumping the loop. The pages get one message with just the
    // last colour, which the exact text below checks.
    server.setLed(3, 4, LedColours::green);
    server.setLed(3, 4, LedColours::red);
    server.setLed(3, 4, LedColours::yellow);
    // Columns run from 0 to 17, so this call must leave no entry in the message.
    server.setLed(18, 4, LedColours::red); // no such cell
    server.setHeld(16, 16, true);
    for (auto* page : { first.get(), second.get() })
    {
        EXPECT_TRUE(page->waitForText(R"({"v":1,"type":"leds","leds":[[3,4,"yellow"]]})"));
        EXPECT_TRUE(page->waitForText(R"({"v":1,"type":"held","held":[[16,16,true]]})"));
    }

    // A page that opens now gets all of it first.
    auto third = std::make_unique<WebTestClient>(port);
    ASSERT_EQ(101, third->upgrade(withKey(), third->ownOrigin()));
    const auto state = third->nextFrame();
    ASSERT_TRUE(state.has_value());
    EXPECT_NE(std::string::npos, state->payload.find(R"("held":[[16,16]])"));
    // The fourth entry is x 3, so the row shows the yellow set above and nothing of the earlier
    // colours.
    EXPECT_NE(std::string::npos,
              state->payload.find(R"(["off","off","off","yellow","off")")); // row 4
}

TEST_F(WebSurfaceServerTest, ALayoutThatHidesHeldCellsReleasesThemAndReachesThePages)
{
    auto page = openPage();
    // With 8 rows, 2 12, 5 14 and 17 15 are hidden while 2 3 stays visible.
    for (const auto& message : { press(2, 12), press(2, 3), press(5, 14), press(17, 15) })
        page->sendFrame(WebTestClient::text, message);
    // Frames of one connection are handled in order, so the last press seen means that the three
    // before it were handled too.
    ASSERT_TRUE(listener.waitFor("pressed 1 17 15"));

    server.setLayout(WebSurfaceState::smallGridRows);
    EXPECT_TRUE(page->waitForText(R"({"v":1,"type":"layout","layout":"16x8+X"})"));
    EXPECT_TRUE(listener.waitFor("released 1 17 15"));
    // The comparison is exact, so it also shows that 2 3, which is still visible, stays held.
    EXPECT_EQ(
        (std::vector<std::string>{ "released 1 2 12", "released 1 5 14", "released 1 17 15" }),
        listener.from("released"));

    server.setLayout(WebSurfaceState::largeGridRows);
    EXPECT_TRUE(page->waitForText(R"({"v":1,"type":"layout","layout":"16x16+X"})"));
}

TEST_F(WebSurfaceServerTest, ANewSecretClosesEveryPageOfTheOldOne)
{
    auto first = openPage();
    auto second = openPage();
    first->sendFrame(WebTestClient::text, press(1, 2));
    ASSERT_TRUE(listener.waitFor("pressed 1 1 2"));

    // Kept for the requests at the end, since withKey and openPage use the new secret as soon as
    // the member is assigned.
    const auto old = secret;
    secret = *WebSecret::generate();
    server.setSecret(secret);
    for (auto* page : { first.get(), second.get() })
    {
        const auto frame = page->nextFrame();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(WebProtocol::closeAddressChanged, frame->closeCode());
    }
    EXPECT_TRUE(listener.waitFor("closed 2 the address changed"));
    // Page 1 lets go of its cell before its close is reported, and the pages close in the order of
    // their numbers.
    EXPECT_EQ((std::vector<std::string>{ "released 1 1 2", "closed 1 the address changed",
                                         "closed 2 the address changed" }),
              listener.from("released"));

    WebTestClient stale(port);
    // The old key fails for an upgrade as well as for a plain request.
    EXPECT_EQ(403, stale.upgrade("/?k=" + old.text(), stale.ownOrigin()));
    EXPECT_EQ(403, WebTestClient(port).get("/?k=" + old.text()).status);
    // The new key works. The checks are inside openPage, so the returned page can be dropped.
    openPage();
}

TEST_F(WebSurfaceServerTest, StopClosesEveryPageAndStartServesAgain)
{
    auto page = openPage();
    page->sendFrame(WebTestClient::text, press(1, 1));
    page->sendFrame(WebTestClient::text, press(2, 2));
    ASSERT_TRUE(listener.waitFor("pressed 1 2 2"));

    server.stop();
    // Both hold as soon as stop returns, without pumping the loop.
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(0, server.getPort());
    EXPECT_TRUE(page->waitForEnd());
    EXPECT_TRUE(listener.waitFor("closed 1 "));
    EXPECT_EQ((std::vector<std::string>{ "released 1 1 1", "released 1 2 2", "closed 1 " }),
              listener.from("released"));

    // The same port and secret again, as after a restart: a page's address still works.
    ASSERT_TRUE(server.start(port, secret).wasOk());
    openPage();
}

TEST_F(WebSurfaceServerTest, ABusyPortGivesItsCause)
{
    // Takes a port with a plain socket. The address is zeroed, so bind gets port 0 and picks a
    // free one, and getsockname then tells which. The number is in network byte order until ntohs.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&address), size));
    ASSERT_EQ(0, listen(holder, 1));
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
    const int busy = ntohs(address.sin_port);

    WebSurfaceServer other(listener);
    const auto result = other.start(busy, secret);
    EXPECT_TRUE(result.failed());
    EXPECT_EQ("cannot listen on port " + std::to_string(busy) + ": it is in use",
              result.getErrorMessage().toStdString());
    EXPECT_FALSE(other.isRunning());

    // This server's own port is as busy.
    EXPECT_EQ("cannot listen on port " + std::to_string(port) + ": it is in use",
              other.start(port, secret).getErrorMessage().toStdString());
    close(holder);
}

TEST_F(WebSurfaceServerTest, RunsOnTheMessageThreadAlone)
{
    // Linux lists each thread of the process as an entry of this directory.
    const auto threads = []
    {
        const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
        return std::distance(begin(tasks), end(tasks));
    };
    // JUCE's own timer thread, which every juce::Timer shares, is there before the count (it
    // starts from the message loop).
    struct Nothing : juce::Timer
    {
        void timerCallback() override {}
    } timer;
    timer.startTimer(1000);
    pumpFor(100);
    const auto before = threads();

    // The fixture started its server before the count. Starting it again afterwards makes a thread
    // that start creates show up as a difference.
    server.stop();
    ASSERT_TRUE(server.start(0, secret).wasOk());
    port = server.getPort();
    auto page = openPage();
    page->sendFrame(WebTestClient::text, press(1, 1));
    server.setLed(1, 1, LedColours::red);
    EXPECT_TRUE(page->waitForText("red"));
    EXPECT_EQ(before, threads());
}
