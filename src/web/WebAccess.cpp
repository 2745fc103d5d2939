/*
 * Stateless checks on text taken from a request: finding the key in a query, comparing an Origin
 * with a Host, and masking bytes before text is shown. The server uses the first two to decide
 * whether to refuse, and the last to word a refusal.
 */
#include "web/WebAccess.h"

namespace
{
char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}
} // namespace

std::optional<std::string_view> WebAccess::keyArgument(const std::vector<std::string>& arguments)
{
    // The result points into the caller's vector, so it is valid only while that vector lives
    // unchanged. A bare "k=" gives an empty view, not nothing.
    for (const auto& argument : arguments)
        if (argument.rfind("k=", 0) == 0)
            return std::string_view(argument).substr(2);
    return std::nullopt;
}

bool WebAccess::isSameOrigin(std::string_view origin, std::string_view host)
{
    constexpr std::string_view scheme = "http://";
    // Equal total length keeps both substr calls below in range.
    if (host.empty() || origin.size() != scheme.size() + host.size())
        return false;
    return equalIgnoringCase(origin.substr(0, scheme.size()), scheme) &&
           equalIgnoringCase(origin.substr(scheme.size()), host);
}

std::string WebAccess::printable(std::string_view text)
{
    constexpr size_t maxLength = 64;
    std::string shown;
    for (auto c : text.substr(0, maxLength))
        shown += c >= 0x20 && c < 0x7f ? c : '?';
    if (text.size() > maxLength)
        shown += "...";
    return shown;
}
