#include "web/WebSecret.h"

#include <array>
#include <cerrno>
#include <cstdint>

#include <sys/random.h>

namespace
{
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(const std::array<std::uint8_t, WebSecret::numBytes>& bytes)
{
    std::string text;
    unsigned bits = 0;
    int numBits = 0;
    for (auto byte : bytes)
    {
        bits = (bits << 8) | byte;
        numBits += 8;
        while (numBits >= 6)
        {
            numBits -= 6;
            text += alphabet[(bits >> numBits) & 63];
        }
    }
    if (numBits > 0)
        text += alphabet[(bits << (6 - numBits)) & 63];
    return text;
}

int valueOf(char c)
{
    for (int i = 0; i < 64; ++i)
        if (alphabet[i] == c)
            return i;
    return -1;
}
} // namespace

WebSecret::WebSecret(std::string text)
    : encoded(std::move(text))
{
}

std::optional<WebSecret> WebSecret::generate()
{
    std::array<std::uint8_t, numBytes> bytes{};
    size_t filled = 0;
    while (filled < bytes.size())
    {
        const auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        filled += (size_t) got;
    }
    return WebSecret(encode(bytes));
}

std::optional<WebSecret> WebSecret::fromText(std::string_view text)
{
    if (text.size() != (size_t) textLength)
        return std::nullopt;
    for (auto c : text)
        if (valueOf(c) < 0)
            return std::nullopt;
    // 22 characters carry 132 bits: the last one's low 4 bits are padding and must be zero, so
    // that every secret has exactly one spelling.
    if ((valueOf(text.back()) & 15) != 0)
        return std::nullopt;
    return WebSecret(std::string(text));
}

bool WebSecret::matches(std::string_view candidate) const noexcept
{
    // Every character of the candidate is compared, so a wrong guess takes as long whatever
    // its first difference.
    unsigned difference = candidate.size() == encoded.size() ? 0u : 1u;
    for (size_t i = 0; i < candidate.size(); ++i)
        difference |=
            (unsigned) ((unsigned char) candidate[i] ^ (unsigned char) encoded[i % encoded.size()]);
    return difference == 0;
}
