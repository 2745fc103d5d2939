/*
 * Pins down the text form of WebSecret: what generate produces, what fromText accepts, and what
 * matches treats as equal. Both generate and fromText return an optional, so a test checks it or
 * dereferences a text known to be good. The rejected and accepted lists differ by as little as one
 * character, which keeps each case about one rule.
 */
#include "web/WebSecret.h"

#include <gtest/gtest.h>

#include <set>

TEST(WebSecret, IsTwentyTwoUrlSafeCharactersWithoutPaddingAndNewEachTime)
{
    // A set drops duplicates, so its final size of 64 proves that no text came twice.
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i)
    {
        const auto secret = WebSecret::generate();
        ASSERT_TRUE(secret.has_value());
        const auto& text = secret->text();
        ASSERT_EQ(22u, text.size()) << text;
        EXPECT_EQ(std::string::npos,
                  text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789-_"))
            << text;
        // It reads back as itself: the padding bits of the last character are zero.
        ASSERT_TRUE(WebSecret::fromText(text).has_value()) << text;
        EXPECT_EQ(*secret, *WebSecret::fromText(text));
        seen.insert(text);
    }
    EXPECT_EQ(64u, seen.size());
}

TEST(WebSecret, ReadsOnlyTheTextOfASecret)
{
    const char* const rejected[] = {
        "",
        "AAAAAAAAAAAAAAAAAAAAA",   // 21 characters
        "AAAAAAAAAAAAAAAAAAAAAAA", // 23
        "AAAAAAAAAAAAAAAAAAAA+A",  // the other base64's characters
        "AAAAAAAAAAAAAAAAAAAA/A",
        "AAAAAAAAAAAAAAAAAAAA=A",
        "AAAAAAAAAAAAAAAAAAAAAB", // nonzero padding bits: a second spelling of a secret
        "AAAAAAAAAAAAAAAAAAAA A",
    };
    for (const auto* text : rejected)
        EXPECT_FALSE(WebSecret::fromText(text).has_value()) << '"' << text << '"';
    // 22 characters carry 132 bits for 16 bytes, so the last four bits must be zero. Q is 16
    // (010000) and w is 48 (110000), which pass; B is 1 (000001), which does not.
    EXPECT_TRUE(WebSecret::fromText("AAAAAAAAAAAAAAAAAAAAAQ").has_value());
    EXPECT_TRUE(WebSecret::fromText("-_-_-_-_-_-_-_-_-_-_-w").has_value());
}

TEST(WebSecret, MatchesItsOwnTextOnly)
{
    const auto secret = *WebSecret::fromText("Zm6qUgOvOgD1aKD9qIG9xW");
    const auto& text = secret.text();
    EXPECT_TRUE(secret.matches(text));

    // Wrong lengths come first, then texts of the right length that differ at the start, at the
    // end, in the middle or in case.
    const std::string candidates[] = {
        "",
        text.substr(0, 21),
        text + "A",
        text + text,
        "A" + text.substr(1),
        text.substr(0, 21) + "B",
        text.substr(0, 10) + "-" + text.substr(11),
        "zm9vYmFyYmF6cXV4cXV1eA", // case matters
        std::string(22, '\0'),
    };
    for (const auto& candidate : candidates)
        EXPECT_FALSE(secret.matches(candidate)) << '"' << candidate << '"';
}
