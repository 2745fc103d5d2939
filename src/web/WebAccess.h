#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** Who may use the web surface, as plain checks on what a request carries. */
namespace WebAccess
{
/** The value of the first `k` argument among a query's arguments (each "name=value", as the
    server library hands them over, already URL-decoded), or nothing when there is none. */
std::optional<std::string_view> keyArgument(const std::vector<std::string>& arguments);

/** True when origin, a WebSocket upgrade's Origin header, is the origin of the page the
    surface serves at host, the same request's Host header (host and port): "http://" + host,
    compared without regard to ASCII case. An empty origin or host is never the same. */
bool isSameOrigin(std::string_view origin, std::string_view host);

/** Text from a request (a header's value), made safe to show in a cause: at most 64
    characters, each byte outside printable ASCII replaced by '?'. */
std::string printable(std::string_view text);
} // namespace WebAccess
