#pragma once

#include <optional>
#include <string>
#include <string_view>

/** The secret that a web page's address carries (the query's `k=`): 128 random bits in
    URL-safe base64 without padding, 22 characters of A-Z, a-z, 0-9, '-' and '_'.

    It is never printed or logged by the web surface itself; whoever shows the address shows
    it. */
class WebSecret
{
public:
    static constexpr int numBytes = 16;
    static constexpr int textLength = 22;

    /** A new secret from the system's random source (getrandom), or nothing when the source
        cannot give one. */
    static std::optional<WebSecret> generate();

    /** The secret that `text` spells (a stored one), or nothing when it is not 22 characters
        of the alphabet whose unused bits are zero. */
    static std::optional<WebSecret> fromText(std::string_view text);

    const std::string& text() const noexcept { return encoded; }

    /** True when candidate is this secret. The time taken depends on the candidate's length
        only, never on where it first differs. */
    bool matches(std::string_view candidate) const noexcept;

    bool operator==(const WebSecret& other) const noexcept { return matches(other.encoded); }
    bool operator!=(const WebSecret& other) const noexcept { return !matches(other.encoded); }

private:
    explicit WebSecret(std::string text);

    std::string encoded;
};
