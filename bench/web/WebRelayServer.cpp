// The floor of the web surface's latency (bench/web_latency.py): the least a server of the same
// library can do between a datagram and a page. libwebsockets on its libuv loop, run by libuv
// itself, serves one page whose script sets data-led of its one cell to the text of each
// WebSocket message; every UDP datagram that arrives is relayed to the open page as one text
// message. Prints "listening HTTP-PORT UDP-PORT" when ready; runs until standard input ends.

#include <libwebsockets.h>
#include <uv.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
const char page[] = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>floor</title>"
                    "<link rel=\"icon\" href=\"data:,\"></head><body>"
                    "<div id=\"cell\" data-led=\"off\">cell</div><script>"
                    "const cell = document.getElementById('cell');"
                    "const ws = new WebSocket('ws://' + location.host + '/');"
                    "ws.onmessage = (e) => { cell.dataset.led = e.data; };"
                    "</script></body></html>";

struct Relay
{
    lws* page = nullptr;
    std::string waiting; // the last datagram, until the page can take it
    bool replying = false;
};

Relay relay;

int serve(lws* socket, lws_callback_reasons reason, void*, void*, size_t)
{
    unsigned char buffer[LWS_PRE + 2048];
    auto* start = buffer + LWS_PRE;
    switch ((int) reason)
    {
        case LWS_CALLBACK_HTTP:
        {
            auto* p = start;
            auto* end = buffer + sizeof buffer - 1;
            if (lws_add_http_common_headers(socket, HTTP_STATUS_OK, "text/html", sizeof page - 1,
                                            &p, end) != 0 ||
                lws_finalize_write_http_header(socket, start, &p, end) != 0)
                return -1;
            lws_callback_on_writable(socket);
            return 0;
        }
        case LWS_CALLBACK_HTTP_WRITEABLE:
            std::memcpy(start, page, sizeof page - 1);
            if (lws_write(socket, start, sizeof page - 1, LWS_WRITE_HTTP_FINAL) < 0)
                return -1;
            return lws_http_transaction_completed(socket) != 0 ? -1 : 0;
        case LWS_CALLBACK_ESTABLISHED:
            relay.page = socket;
            return 0;
        case LWS_CALLBACK_CLOSED:
            if (relay.page == socket)
                relay.page = nullptr;
            return 0;
        case LWS_CALLBACK_SERVER_WRITEABLE:
        {
            const auto size = std::min(relay.waiting.size(), sizeof buffer - LWS_PRE);
            std::memcpy(start, relay.waiting.data(), size);
            relay.waiting.clear();
            return lws_write(socket, start, size, LWS_WRITE_TEXT) < (int) size ? -1 : 0;
        }
        default:
            return 0;
    }
}

const lws_protocols protocols[] = { { "relay", serve, 0, 0, 0, nullptr, 0 },
                                    { nullptr, nullptr, 0, 0, 0, nullptr, 0 } };

void allocate(uv_handle_t*, size_t, uv_buf_t* buffer)
{
    static char storage[2048];
    *buffer = uv_buf_init(storage, sizeof storage);
}

void received(uv_udp_t*, ssize_t size, const uv_buf_t* buffer, const sockaddr*, unsigned)
{
    if (size <= 0 || relay.page == nullptr)
        return;
    relay.waiting.assign(buffer->base, (size_t) size);
    lws_callback_on_writable(relay.page);
}

void inputEnded(uv_poll_t* poll, int, int)
{
    char byte;
    if (read(0, &byte, 1) <= 0)
        uv_stop(poll->loop);
}
} // namespace

int main()
{
    uv_loop_t loop;
    uv_loop_init(&loop);
    void* loops[] = { &loop };

    lws_set_log_level(LLL_ERR, nullptr);
    lws_context_creation_info info{};
    info.port = 0;
    info.protocols = protocols;
    info.options = LWS_SERVER_OPTION_LIBUV | LWS_SERVER_OPTION_DISABLE_IPV6;
    info.foreign_loops = loops;
    auto* context = lws_create_context(&info);
    if (context == nullptr)
        return 1;

    uv_udp_t udp;
    uv_udp_init(&loop, &udp);
    sockaddr_in address{};
    uv_ip4_addr("127.0.0.1", 0, &address);
    uv_udp_bind(&udp, reinterpret_cast<const sockaddr*>(&address), 0);
    int length = sizeof address;
    uv_udp_getsockname(&udp, reinterpret_cast<sockaddr*>(&address), &length);
    uv_udp_recv_start(&udp, allocate, received);

    uv_poll_t input;
    uv_poll_init(&loop, &input, 0);
    uv_poll_start(&input, UV_READABLE, inputEnded);

    std::printf("listening %d %d\n",
                lws_get_vhost_listen_port(lws_get_vhost_by_name(context, "default")),
                ntohs(address.sin_port));
    std::fflush(stdout);
    uv_run(&loop, UV_RUN_DEFAULT);

    uv_close(reinterpret_cast<uv_handle_t*>(&udp), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&input), nullptr);
    lws_context_destroy(context);
    uv_run(&loop, UV_RUN_DEFAULT);
    uv_loop_close(&loop);
    return 0;
}
