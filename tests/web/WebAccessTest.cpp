/*
 * Checks three WebAccess functions by comparing their results with fixed expectations. Two tests
 * walk a table of cases and name the failing input in the output, so one run can report several
 * broken cases. The third compares short literals directly. The tests share no state and can run
 * in any order.
 */
#include "web/WebAccess.h"

#include <gtest/gtest.h>

TEST(WebAccess, TakesTheFirstKeyArgument)
{
    using Arguments = std::vector<std::string>;
    const struct
    {
        Arguments arguments;
        // An absent key and an empty one are different results: "k=" gives "", while a bare "k"
        // gives nullopt.
        std::optional<std::string> key;
    } cases[] = {
        { {}, std::nullopt },
        { { "x=1" }, std::nullopt },
        { { "k=abc" }, "abc" },
        { { "x=1", "k=abc" }, "abc" },
        { { "k=first", "k=second" }, "first" },
        { { "k=" }, "" },
        { { "k" }, std::nullopt },
        { { "kk=abc" }, std::nullopt },
        { { "K=abc" }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto key = WebAccess::keyArgument(c.arguments);
        // The found key is copied into a std::string so that both sides compare as the same
        // optional type.
        EXPECT_EQ(c.key, key ? std::optional<std::string>(std::string(*key)) : std::nullopt)
            << (c.arguments.empty() ? "(none)" : c.arguments.front());
    }
}

TEST(WebAccess, TheOriginMustBeThePagesOwn)
{
    const struct
    {
        // Host names match whatever their case, but a port missing on one side is a mismatch.
        const char* origin;
        const char* host;
        bool same;
    } cases[] = {
        { "http://127.0.0.1:8016", "127.0.0.1:8016", true },
        { "http://192.168.1.5:8016", "192.168.1.5:8016", true },
        { "http://MyBox.local:8016", "mybox.local:8016", true },
        { "HTTP://127.0.0.1:8016", "127.0.0.1:8016", true },
        { "http://127.0.0.1", "127.0.0.1", true },
        { "http://127.0.0.1:8017", "127.0.0.1:8016", false },
        { "http://127.0.0.1", "127.0.0.1:8016", false },
        { "http://localhost:8016", "127.0.0.1:8016", false },
        { "https://127.0.0.1:8016", "127.0.0.1:8016", false },
        { "http://127.0.0.1:8016/", "127.0.0.1:8016", false },
        { "http://evil.example", "127.0.0.1:8016", false },
        { "http://127.0.0.1:8016.evil.example", "127.0.0.1:8016", false },
        { "null", "127.0.0.1:8016", false },
        { "", "127.0.0.1:8016", false },
        { "http://", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.same, WebAccess::isSameOrigin(c.origin, c.host))
            << "origin \"" << c.origin << "\", host \"" << c.host << '"';
}

TEST(WebAccess, ShowsRequestTextSafely)
{
    EXPECT_EQ("http://evil.example", WebAccess::printable("http://evil.example"));
    // The literal is split because \x1b would otherwise take the c as a further hex digit.
    EXPECT_EQ("a?b?c", WebAccess::printable("a\nb\x1b"
                                            "c"));
    EXPECT_EQ(std::string(64, 'x') + "...", WebAccess::printable(std::string(200, 'x')));
}
