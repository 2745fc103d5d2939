#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "support/MessagePump.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
/** The entries of a settings file on disk as "name=val", in file order; empty when the file is
    missing or not a properties document. */
std::vector<std::string> storedEntries(const juce::File& file)
{
    std::vector<std::string> entries;

    if (auto doc = juce::parseXMLIfTagMatches(file, "PROPERTIES"))
        for (auto* e : doc->getChildWithTagNameIterator("VALUE"))
            entries.push_back(
                (e->getStringAttribute("name") + "=" + e->getStringAttribute("val")).toStdString());

    return entries;
}

void writeFile(const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText(text));
}

/** Identifies one version of a file: every save replaces the file with a new one. */
struct FileStamp
{
    bool exists = false;
    ino_t inode = 0;
    long long mtimeNs = 0;

    bool operator==(const FileStamp& other) const
    {
        return exists == other.exists && inode == other.inode && mtimeNs == other.mtimeNs;
    }
};

FileStamp stampOf(const juce::File& file)
{
    struct stat info;

    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    return { true, info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec };
}

juce::uint32 nowMs()
{
    return juce::Time::getMillisecondCounter();
}

/** Makes writing any regular file fail, for every user root included, while it lives.
    Root ignores permission bits, and root in a container may usually neither mount read-only
    nor set the immutable flag, but everyone is bound by the file-size limit: at zero, the save
    that tests the machine-wide file fails just as on a read-only file, while reading still works.
    Held only around that test, so a stray later write to the file would show. */
class ScopedUnwritableFiles
{
public:
    ScopedUnwritableFiles()
    {
        ok = ::getrlimit(RLIMIT_FSIZE, &saved) == 0;
        auto zero = saved;
        zero.rlim_cur = 0;
        // The write must fail with an error instead of the signal ending the process.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ok = ok && ::setrlimit(RLIMIT_FSIZE, &zero) == 0;
    }

    ~ScopedUnwritableFiles()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

    bool ok = false;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

class AppSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { root = TestSettings::useFreshStore(); }

    juce::File root;
};
} // namespace

TEST_F(AppSettingsTest, GetInstanceReturnsOneObject)
{
    auto* first = AppSettings::getInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AppSettings::getInstance(), first);
}

TEST_F(AppSettingsTest, FirstRequestCreatesMachineWideFileAndUsesIt)
{
    const auto common = TestSettings::commonFile(root);
    ASSERT_FALSE(common.getParentDirectory().exists());

    auto* settings = AppSettings::getSettingsFile();

    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings, AppSettings::getInstance()->getCommonSettings(false));
    EXPECT_EQ(settings->getFile(), common);
    EXPECT_TRUE(common.existsAsFile());
    EXPECT_NE(juce::parseXMLIfTagMatches(common, "PROPERTIES"), nullptr);
    EXPECT_FALSE(TestSettings::userFile(root).exists()) << "the user's file waits for a write";
}

TEST_F(AppSettingsTest, FirstRequestRewritesMachineWideFileWithWhatItHeld)
{
    const auto common = TestSettings::commonFile(root);
    const juce::String handWritten =
        "<PROPERTIES><VALUE name=\"midiIn\" val=\"Port 1\"/></PROPERTIES>";
    writeFile(common, handWritten);

    auto* settings = AppSettings::getSettingsFile();

    ASSERT_NE(settings, nullptr);
    EXPECT_NE(common.loadFileAsString(), handWritten) << "not written by the first request";
    EXPECT_EQ(storedEntries(common), std::vector<std::string>{ "midiIn=Port 1" });
    EXPECT_EQ(settings->getValue(SettingsKeys::midiIn), "Port 1");
}

TEST_F(AppSettingsTest, WritingTheStoredTextChangesNothing)
{
    auto* settings = AppSettings::getSettingsFile();
    ASSERT_NE(settings, nullptr);
    settings->setValue(SettingsKeys::layout, "16x8+X");
    AppSettings::getInstance()->flush();
    ASSERT_FALSE(settings->needsToBeSaved());

    settings->setValue(SettingsKeys::layout, "16x8+X");

    EXPECT_FALSE(settings->needsToBeSaved());
}

TEST_F(AppSettingsTest, TwoQuickChangesGiveOneWriteOneSecondAfterTheSecond)
{
    auto* settings = AppSettings::getSettingsFile();
    ASSERT_NE(settings, nullptr);
    const auto file = settings->getFile();

    std::vector<juce::uint32> writeTimes;
    auto lastStamp = stampOf(file);
    auto watch = [&]
    {
        const auto stamp = stampOf(file);
        if (!(stamp == lastStamp))
        {
            writeTimes.push_back(nowMs());
            lastStamp = stamp;
        }
    };

    settings->setValue(SettingsKeys::midiOut, "Port A");
    // The second change comes 400 ms after the first whatever the load: without the message
    // loop no save can run in between.
    juce::Thread::sleep(400);
    settings->setValue(SettingsKeys::midiOut, "Port B");
    const auto secondChange = nowMs();
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            watch();
            return !writeTimes.empty();
        },
        5000))
        << "no write within 5 s of the second change";

    ASSERT_EQ(writeTimes.size(), 1u);
    EXPECT_GE(writeTimes[0] - secondChange, 900u) << "written before the second change's delay";
    EXPECT_EQ(storedEntries(file), std::vector<std::string>{ "midiOut=Port B" });
    EXPECT_FALSE(settings->needsToBeSaved()) << "a second write is still due";
}

TEST_F(AppSettingsTest, KeysAreCaseSensitive)
{
    auto* settings = AppSettings::getSettingsFile();
    ASSERT_NE(settings, nullptr);

    settings->setValue("Layout", "16x8+X");
    AppSettings::getInstance()->flush();

    EXPECT_EQ(settings->getValue(SettingsKeys::layout, SettingsKeys::defaultLayout), "16x16+X");
    EXPECT_EQ(storedEntries(settings->getFile()), std::vector<std::string>{ "Layout=16x8+X" });
}

TEST_F(AppSettingsTest, FlushWritesPendingChangeAtOnce)
{
    auto* settings = AppSettings::getSettingsFile();
    ASSERT_NE(settings, nullptr);
    settings->setValue(SettingsKeys::oscRemoteHost, "192.168.1.20");

    AppSettings::getInstance()->flush();

    EXPECT_FALSE(settings->needsToBeSaved());
    EXPECT_EQ(storedEntries(settings->getFile()),
              std::vector<std::string>{ "oscRemoteHost=192.168.1.20" });
}

TEST_F(AppSettingsTest, UnwritableMachineWideFileIsReadThroughUserFileWhichTakesTheWrites)
{
    const auto common = TestSettings::commonFile(root);
    const auto user = TestSettings::userFile(root);
    writeFile(common, "<PROPERTIES><VALUE name=\"layout\" val=\"16x8+X\"/></PROPERTIES>");
    const auto commonText = common.loadFileAsString();
    // Empty, so not a properties document either: it reads as holding no keys.
    writeFile(user, "");

    juce::PropertiesFile* settings = nullptr;
    {
        ScopedUnwritableFiles unwritable;
        ASSERT_TRUE(unwritable.ok);
        settings = AppSettings::getSettingsFile();
    }

    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->getFile(), user);
    EXPECT_EQ(settings->getValue(SettingsKeys::layout, SettingsKeys::defaultLayout), "16x8+X");

    settings->setValue(SettingsKeys::midiIn, "Port 2");
    AppSettings::getInstance()->flush();

    EXPECT_EQ(storedEntries(user), std::vector<std::string>{ "midiIn=Port 2" });
    EXPECT_EQ(common.loadFileAsString(), commonText);
    EXPECT_EQ(AppSettings::getSettingsFile(), settings) << "writability is tested once per run";
}

TEST(AppSettingsConcurrency, FirstCallsFromManyThreadsShareOneInstance)
{
    constexpr int rounds = 20;
    constexpr int threadCount = 8;

    for (int round = 0; round < rounds; ++round)
    {
        TestSettings::useFreshStore();
        std::atomic<bool> go{ false };
        std::vector<AppSettings*> seen(threadCount, nullptr);
        std::vector<std::thread> threads;

        for (int i = 0; i < threadCount; ++i)
            threads.emplace_back(
                [&go, &seen, i]
                {
                    while (!go.load(std::memory_order_acquire))
                        std::this_thread::yield();
                    seen[(size_t) i] = AppSettings::getInstance();
                });

        go.store(true, std::memory_order_release);

        for (auto& t : threads)
            t.join();

        auto* instance = AppSettings::getInstance();
        ASSERT_NE(instance, nullptr);
        for (int i = 0; i < threadCount; ++i)
            ASSERT_EQ(seen[(size_t) i], instance) << "round " << round << ", thread " << i;
    }
}
