#include "console/ConsoleWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

/** A pipe whose read end the test holds: unread until drain() is called. */
struct Pipe
{
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe()
    {
        for (const int fd : ends)
            if (fd >= 0)
                ::close(fd);
    }

    /** Reads until `until` holds for what has arrived, or 10 s have passed. */
    template <typename Condition> std::string drain(Condition until)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        char buffer[65536];
        while (!until(text) && Clock::now() < deadline)
        {
            const auto n = ::read(ends[0], buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, (size_t) n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return text;
    }

    void closeReadEnd()
    {
        ::close(ends[0]);
        ends[0] = -1;
    }

    int ends[2] = { -1, -1 };
    std::string text;
};

std::string numbered(int i)
{
    char line[128];
    std::snprintf(line, sizeof line,
                  "line %05d of the status lines, padded to a hundred bytes %40s", i, "");
    return line;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

/** Follows the numbered lines of a text: each is the next number, or a line "N lines
    dropped" that stands for the next N. How far they got, how many were dropped, and in how
    many reports; -1 when a line is out of place or torn. */
struct Accounting
{
    explicit Accounting(const std::string& text)
    {
        const std::regex dropLine("([0-9]+) lines dropped");
        for (const auto& line : linesOf(text))
        {
            std::smatch match;
            if (std::regex_match(line, match, dropLine))
            {
                ++reports;
                dropped += std::stoi(match[1]);
                next += std::stoi(match[1]);
            }
            else if (line == numbered(next))
            {
                ++next;
            }
            else
            {
                next = -1;
                return;
            }
        }
    }

    int next = 0, dropped = 0, reports = 0;
};

// 5 000 lines, about 500 kB, into a 16 KiB buffer in front of a pipe nobody reads: the caller
// never waits; once the pipe is read, the lines that fitted come out whole and in order, and
// where lines were dropped one line says how many.
TEST(ConsoleWriter, AnUnreadPipeNeverHoldsUpTheCallerAndTheDropsAreReportedInTheirPlace)
{
    Pipe pipe;
    ConsoleWriter writer(pipe.ends[1], 16 * 1024);
    constexpr int total = 5000;
    auto writing = std::async(std::launch::async,
                              [&]
                              {
                                  for (int i = 0; i < total; ++i)
                                      writer.writeLine(numbered(i));
                              });
    ASSERT_EQ(writing.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "writeLine waited for the reader";

    const auto text = pipe.drain([](const std::string& t) { return Accounting(t).next >= total; });
    const Accounting lines(text);
    ASSERT_EQ(lines.next, total) << text.substr(0, 3000);
    EXPECT_GT(lines.dropped, 0);
    EXPECT_GE(lines.reports, 1);
    EXPECT_TRUE(writer.flush(Clock::now() + std::chrono::seconds(2)));
}

// A reader that went away: the writes fail with EPIPE, which must not raise SIGPIPE (it would
// end this process), and flush does not wait for a descriptor that can take nothing.
TEST(ConsoleWriter, AReaderThatWentAwayEndsTheWritingWithoutASignal)
{
    Pipe pipe;
    pipe.closeReadEnd();
    ConsoleWriter writer(pipe.ends[1]);
    for (int i = 0; i < 100; ++i)
        writer.writeLine(numbered(i));
    EXPECT_TRUE(writer.flush(Clock::now() + std::chrono::seconds(5)));
}

// The destructor writes what was queued; a line keeps its own line end and gets one if it
// has none.
TEST(ConsoleWriter, WhatWasQueuedIsWrittenBeforeItGoes)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        ConsoleWriter writer(fileno(file));
        for (int i = 0; i < 1000; ++i)
            writer.writeLine(numbered(i));
        writer.writeLine("ends in its own line end\n");
        writer.writeLine("");
    }
    std::string text(200000, '\0');
    text.resize((std::size_t)::pread(fileno(file), text.data(), text.size(), 0));
    std::fclose(file);
    const auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 1002u);
    EXPECT_EQ(lines[999], numbered(999));
    EXPECT_EQ(lines[1000], "ends in its own line end");
    EXPECT_EQ(lines[1001], "");
    EXPECT_EQ(text.back(), '\n');
}

// Four threads write at once while the pipe is read: every line arrives whole, each thread's
// in its order.
TEST(ConsoleWriterConcurrency, LinesFromManyThreadsArriveWhole)
{
    Pipe pipe;
    ConsoleWriter writer(pipe.ends[1]);
    constexpr int numThreads = 4, perThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back(
            [&writer, t]
            {
                for (int i = 0; i < perThread; ++i)
                    writer.writeLine("thread " + std::to_string(t) + " " + numbered(i));
            });
    const auto text = pipe.drain([](const std::string& t)
                                 { return linesOf(t).size() == numThreads * perThread; });
    for (auto& thread : threads)
        thread.join();

    std::vector<int> next(numThreads, 0);
    for (const auto& line : linesOf(text))
    {
        const int t = line[7] - '0';
        ASSERT_TRUE(t >= 0 && t < numThreads) << line;
        ASSERT_EQ(line, "thread " + std::to_string(t) + " " + numbered(next[(size_t) t]));
        ++next[(size_t) t];
    }
    EXPECT_EQ(next, std::vector<int>(numThreads, perThread));
}
} // namespace
