/*
 * Tests the settings store end to end on real files: which of two candidate files is opened, when
 * changes reach the disk, and what happens to files that cannot be read, parsed or written. The
 * first request after a fresh store picks the file, so a test plants its files before calling
 * getSettingsFile(). Delayed saves run from the message loop, so nothing is written until a test
 * pumps it or closes the store. Closing and then setting the same storage root again stands for
 * the next start of the program. What the store says on stderr is captured and counted, as silence
 * is part of the expected behaviour.
 */
#include "settings/AppSettings.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsKeys.h"
#include "support/MessagePump.h"
#include "support/ScopedUnwritableFiles.h"
#include "support/StderrCapture.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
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

    // Reads with JUCE's parser instead of SettingsDocument, so that a fault shared by the
    // program's own reader and writer cannot hide here.
    if (auto doc = juce::parseXMLIfTagMatches(file, "PROPERTIES"))
        for (auto* e : doc->getChildWithTagNameIterator("VALUE"))
            entries.push_back(
                (e->getStringAttribute("name") + "=" + e->getStringAttribute("val")).toStdString());

    return entries;
}

// The ASSERT macros return from the function they stand in, so a helper that uses them must return
// void. A failure here ends only the helper: the test is marked as failed but goes on.
void writeFile(const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText(text));
}

/** Identifies one version of a file: every save replaces the file with a new one. */
struct FileStamp
{
    // A default stamp stands for a missing file, so two stamps of a missing file are equal.
    bool exists = false;
    // A replacement by rename brings a new inode. The system may give a freed inode number out
    // again, so the time of change is compared as well.
    ino_t inode = 0;
    long long mtimeNs = 0;

    bool operator==(const FileStamp& other) const
    {
        return exists == other.exists && inode == other.inode && mtimeNs == other.mtimeNs;
    }
};

// Turns any failure of stat() into the stamp of a missing file.
FileStamp stampOf(const juce::File& file)
{
    struct stat info;

    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    // Joins seconds and nanoseconds into one number: 2 s and 5 ns give 2000000005. The LL factor
    // makes the product at least 64 bits wide.
    return { true, info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec };
}

// The counter is an unsigned 32-bit number, so the difference of two readings stays right even
// when it wraps round to 0 between them.
juce::uint32 nowMs()
{
    return juce::Time::getMillisecondCounter();
}

/** Runs the message loop until the delayed save has written every change of settings. */
bool waitForSave(const SettingsFile& settings)
{
    // The limit of 3 s leaves ample room over the one-second save delay. Callers assert the
    // result, as a timeout otherwise goes unnoticed.
    return pumpUntil([&] { return !settings.needsToBeSaved(); }, 3000);
}

// Writes the bytes untouched, where writeFile() goes through JUCE's text writer, which may change
// line breaks. Tests that later compare whole files byte for byte need this one.
void writeBytes(const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
}

std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock data;
    // The marker keeps a file that cannot be loaded apart from an empty one, which gives an empty
    // string.
    return file.loadFileAsData(data) ? std::string((const char*) data.getData(), data.getSize())
                                     : "<missing>";
}

/** How many of lines name every one of files. */
int linesNaming(const juce::StringArray& lines, std::initializer_list<juce::File> files)
{
    // The path is looked for together with its quotes, so a line about "a.xml.bad" does not count
    // as naming "a.xml". A line counts once, and only if it names all the files, which is how a
    // renaming from one path to another is recognised.
    int count = 0;
    for (const auto& line : lines)
        count += std::all_of(files.begin(), files.end(),
                             [&](const juce::File& f)
                             { return line.contains("\"" + f.getFullPathName() + "\""); });
    return count;
}

/** The kind of file at file's path (S_IFREG, S_IFDIR, S_IFIFO …), or 0 when there is none. */
mode_t typeOf(const juce::File& file)
{
    struct stat info;
    // lstat() neither follows a link nor opens the file, so asking about a named pipe cannot
    // block. S_IFMT strips the permission bits and leaves the type.
    return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

juce::File badFile(const juce::File& file, const juce::String& suffix = ".bad")
{
    // The suffix goes after the whole file name, extension included: "a.xml" becomes "a.xml.bad",
    // or "a.xml.bad.1" with the suffix ".bad.1".
    return file.getSiblingFile(file.getFileName() + suffix);
}

/** Opens the store while no file can be written, so that the machine-wide file tests as
    unwritable for the whole run; nullptr when that cannot be arranged. */
SettingsFile* openWhileNothingCanBeWritten()
{
    // The block on writing ends when this function returns, after the store has been opened. Later
    // saves can therefore succeed, while the choice of file made under the block stays.
    ScopedUnwritableFiles unwritable;
    return unwritable.ok ? AppSettings::getSettingsFile() : nullptr;
}

// Gives each test a store that has not been opened yet, on a storage root of its own. Tests that
// loop over cases replace root themselves, because a store once opened keeps its choice of file.
class AppSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { root = TestSettings::useFreshStore(); }

    // The storage root, from which TestSettings derives the paths of both the machine-wide and the
    // user's file.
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
    // Not even the folder exists at the start, so the request has to make the folder as well as
    // the file.
    ASSERT_FALSE(common.getParentDirectory().exists());

    auto* settings = AppSettings::getSettingsFile();

    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->getFile(), common);
    EXPECT_TRUE(common.existsAsFile());
    EXPECT_NE(juce::parseXMLIfTagMatches(common, "PROPERTIES"), nullptr);
    EXPECT_FALSE(TestSettings::userFile(root).exists()) << "the user's file waits for a write";
}

TEST_F(AppSettingsTest, FirstRequestRewritesMachineWideFileWithWhatItHeld)
{
    const auto common = TestSettings::commonFile(root);
    // All on one line and without an XML declaration, unlike the program's own layout. A rewrite
    // therefore changes the text even though the entries stay the same, which is what the two
    // checks below tell apart.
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
    ASSERT_TRUE(waitForSave(*settings));

    // The save of the first change is complete by now, so a pending state after this line can only
    // come from this second call.
    settings->setValue(SettingsKeys::layout, "16x8+X");

    EXPECT_FALSE(settings->needsToBeSaved());
}

TEST_F(AppSettingsTest, TwoQuickChangesGiveOneWriteOneSecondAfterTheSecond)
{
    auto* settings = AppSettings::getSettingsFile();
    ASSERT_NE(settings, nullptr);
    const auto file = settings->getFile();

    std::vector<juce::uint32> writeTimes;
    // Taken before the first change, so that any later replacement of the file shows as a
    // different stamp.
    auto lastStamp = stampOf(file);
    auto watch = [&]
    {
        // Runs at each poll of the message loop. It adds one time per new stamp, so an early write
        // after the first change would be seen as well.
        const auto stamp = stampOf(file);
        if (!(stamp == lastStamp))
        {
            // This is the time of the poll that noticed the write, slightly later than the write
            // itself.
            writeTimes.push_back(nowMs());
            lastStamp = stamp;
        }
    };

    settings->setValue(SettingsKeys::midiOut, "Port A");
    // The second change comes 400 ms after the first whatever the load: without the message
    // loop no save can run in between.
    juce::Thread::sleep(400);
    settings->setValue(SettingsKeys::midiOut, "Port B");
    // The start of the delay that counts. Had the first change's timer been left running, the
    // write would come about 600 ms after this point instead of 1000 ms.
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
    // The bound of 900 ms allows for 100 ms of timer inaccuracy and still rules out the 600 ms of
    // a delay that was not restarted.
    EXPECT_GE(writeTimes[0] - secondChange, 900u) << "written before the second change's delay";
    EXPECT_EQ(storedEntries(file), std::vector<std::string>{ "midiOut=Port B" });
    // Only one write has been seen when the pump stops, so this check is what excludes another one
    // still to come.
    EXPECT_FALSE(settings->needsToBeSaved()) << "a second write is still due";
}

TEST_F(AppSettingsTest, KeysAreCaseSensitive)
{
    auto* settings = AppSettings::getSettingsFile();
    ASSERT_NE(settings, nullptr);

    // Differs from SettingsKeys::layout in its first letter only, so a lookup that ignores case
    // would find it below.
    settings->setValue("Layout", "16x8+X");
    ASSERT_TRUE(waitForSave(*settings));

    EXPECT_EQ(settings->getValue(SettingsKeys::layout, "absent"), "absent");
    EXPECT_EQ(storedEntries(settings->getFile()), std::vector<std::string>{ "Layout=16x8+X" });
}

TEST_F(AppSettingsTest, ClosingSavesThePendingChangeAtOnceAndEndsTheStore)
{
    auto* settings = AppSettings::getSettingsFile();
    ASSERT_NE(settings, nullptr);
    // Copied before the store is closed, as the checks after that point no longer use settings.
    const auto file = settings->getFile();
    settings->setValue(SettingsKeys::oscRemoteHost, "192.168.1.20");

    // The message loop has not run since the change, so the delayed save had no chance: the write
    // must come from closing.
    EXPECT_TRUE(AppSettings::saveAndClose());

    EXPECT_EQ(storedEntries(file), std::vector<std::string>{ "oscRemoteHost=192.168.1.20" });
    EXPECT_EQ(AppSettings::getInstance(), nullptr);
    // Without a store, readValue() falls back to the default given, even though the value is on
    // disk by now.
    EXPECT_EQ(AppSettings::readValue(SettingsKeys::oscRemoteHost, "none"), "none");
    EXPECT_TRUE(AppSettings::saveAndClose()) << "nothing left to lose";
}

TEST_F(AppSettingsTest, UnwritableMachineWideFileIsReadThroughUserFileWhichTakesTheWrites)
{
    const auto common = TestSettings::commonFile(root);
    const auto user = TestSettings::userFile(root);
    writeFile(common, "<PROPERTIES><VALUE name=\"layout\" val=\"16x8+X\"/></PROPERTIES>");
    // Read back instead of reusing the literal, so the later comparison holds whatever the text
    // writer did to the line breaks.
    const auto commonText = common.loadFileAsString();
    // Empty, so not a properties document either: it reads as holding no keys.
    writeFile(user, "");

    StderrCapture stderrLines;
    auto* settings = openWhileNothingCanBeWritten();
    ASSERT_NE(settings, nullptr);
    // Also shows that an empty user's file is accepted without a word, whereas other text that is
    // not a settings document is renamed aside with a message.
    EXPECT_EQ(stderrLines.lines(), juce::StringArray()) << "the writability test is silent";
    EXPECT_EQ(settings->getFile(), user);
    EXPECT_EQ(settings->getValue(SettingsKeys::layout), "16x8+X");

    // The files can be written again by now, the machine-wide one included. That the change still
    // goes to the user's file shows that the choice lasts.
    settings->setValue(SettingsKeys::midiIn, "Port 2");
    ASSERT_TRUE(waitForSave(*settings));

    // Only the changed key is stored here. The layout read through from the machine-wide file must
    // not be copied, or it would hide later changes made there.
    EXPECT_EQ(storedEntries(user), std::vector<std::string>{ "midiIn=Port 2" });
    EXPECT_EQ(common.loadFileAsString(), commonText);
    EXPECT_EQ(AppSettings::getSettingsFile(), settings) << "writability is tested once per run";
}

TEST_F(AppSettingsTest, AFileThatIsNotSettingsIsRenamedAsideBeforeAnythingIsWritten)
{
    // The length is given because the bytes include zeros, at the first of which a plain C string
    // would end.
    std::string binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18);
    std::string deep = "<PROPERTIES>";
    // None of these elements is closed, and a parser that calls itself for each level could run
    // out of stack on them. The file has to be refused before that.
    for (int i = 0; i < 30000; ++i)
        deep += "<a>";
    const std::vector<std::pair<const char*, std::string>> cases{
        { "truncated", "<?xml version=\"1.0\"?>\r\n<PROPERTIES>\r\n  <VALUE name=\"layout\" va" },
        { "binary", binary },
        { "30 000 levels", deep },
    };

    for (const auto& [name, bytes] : cases)
    {
        // Each case needs a store that has not chosen its file yet, and a folder without the .bad
        // files of the case before.
        root = TestSettings::useFreshStore();
        const auto common = TestSettings::commonFile(root);
        const auto user = TestSettings::userFile(root);
        writeBytes(common, bytes);
        writeBytes(user, bytes);

        StderrCapture stderrLines;
        auto* settings = AppSettings::getSettingsFile();
        // Taken right after opening, so the lines counted below are those of the opening alone.
        const auto said = stderrLines.lines();

        ASSERT_NE(settings, nullptr) << name;
        EXPECT_EQ(settings->getFile(), common) << name;
        EXPECT_EQ(AppSettings::readValue(SettingsKeys::layout, "default"), "default") << name;
        for (const auto& file : { common, user })
        {
            // The set-aside copy must hold the old bytes exactly, as it is all that is left of the
            // user's data.
            EXPECT_EQ(bytesOf(badFile(file)), bytes) << name;
            EXPECT_EQ(linesNaming(said, { file, badFile(file) }), 1) << name << "\n"
                                                                     << said.joinIntoString("\n");
        }
        // One line for each of the two files and nothing else, which linesNaming() alone would not
        // show.
        EXPECT_EQ(said.size(), 2) << name << "\n" << said.joinIntoString("\n");
        EXPECT_NE(juce::parseXMLIfTagMatches(common, "PROPERTIES"), nullptr)
            << name << ": written anew after the renaming";
        // Only the file in use is created again. The user's file was moved away and stays absent
        // until something is written to it.
        EXPECT_FALSE(user.exists()) << name;
    }
}

TEST_F(AppSettingsTest, ARenamedFileTakesTheFirstFreeBadName)
{
    const auto common = TestSettings::commonFile(root);
    writeFile(common, "not settings");
    // With ".bad" and ".bad.1" taken, the next name to try is ".bad.2". The files set aside
    // earlier must keep their contents.
    writeFile(badFile(common), "first");
    writeFile(badFile(common, ".bad.1"), "second");

    StderrCapture stderrLines;
    ASSERT_NE(AppSettings::getSettingsFile(), nullptr);

    EXPECT_EQ(badFile(common).loadFileAsString(), "first");
    EXPECT_EQ(badFile(common, ".bad.1").loadFileAsString(), "second");
    EXPECT_EQ(badFile(common, ".bad.2").loadFileAsString(), "not settings");
    EXPECT_EQ(linesNaming(stderrLines.lines(), { common, badFile(common, ".bad.2") }), 1);
}

TEST_F(AppSettingsTest, AFileThatCannotBeReadIsLeftAloneAndTheWritesGoToTheOther)
{
    // Root reads any file whatever its mode, but no one reads a folder, and a named pipe is not
    // a file; a rename would replace the pipe, where it fails on the folder.
    const std::vector<std::pair<const char*, std::function<void(const juce::File&)>>> cases{
        { "folder", [](const juce::File& f) { writeFile(f.getChildFile("inside"), "kept"); } },
        { "named pipe",
          [](const juce::File& f)
          {
              ASSERT_TRUE(f.getParentDirectory().createDirectory());
              // Opening a pipe for reading normally blocks until someone opens it for writing, so
              // a start that did this without checking the type would hang here.
              ASSERT_EQ(::mkfifo(f.getFullPathName().toRawUTF8(), 0644), 0);
          } },
    };

    for (const auto& [name, make] : cases)
    {
        root = TestSettings::useFreshStore();
        const auto common = TestSettings::commonFile(root);
        make(common);
        // Noted before the store is opened, so that the end of the test can tell whether the
        // folder or pipe is still in place.
        const auto kind = typeOf(common);

        StderrCapture stderrLines;
        auto* settings = AppSettings::getSettingsFile();
        ASSERT_NE(settings, nullptr) << name;
        EXPECT_EQ(settings->getFile(), TestSettings::userFile(root)) << name;
        settings->setValue(SettingsKeys::midiIn, "Port 3");
        ASSERT_TRUE(waitForSave(*settings)) << name;
        // Closed without pumping the loop. The two changes thus cover both ways to the disk: "Port
        // 3" by the delayed save, "Port 4" by the save at exit.
        settings->setValue(SettingsKeys::midiIn, "Port 4");
        EXPECT_TRUE(AppSettings::saveAndClose()) << name;

        const auto said = stderrLines.lines();
        // Covers opening, saving and closing together: the file is mentioned once at the start and
        // not again by the saves.
        ASSERT_EQ(said.size(), 1) << name << "\n" << said.joinIntoString("\n");
        EXPECT_EQ(linesNaming(said, { common }), 1) << name;
        EXPECT_TRUE(said[0].contains("left as it is")) << name << ": " << said[0];
        EXPECT_EQ(storedEntries(TestSettings::userFile(root)),
                  std::vector<std::string>{ "midiIn=Port 4" })
            << name;
        EXPECT_EQ(typeOf(common), kind) << name;
        EXPECT_FALSE(badFile(common).exists()) << name;
    }
}

TEST_F(AppSettingsTest, AnUnreadableUserFileIsNeverReplacedWhenTheMachineWideFileIsReadOnly)
{
    const auto user = TestSettings::userFile(root);
    // Creating a file below the path turns the path itself into a folder, which cannot be read as
    // a file.
    writeFile(user.getChildFile("inside"), "kept");
    writeFile(TestSettings::commonFile(root),
              "<PROPERTIES><VALUE name=\"layout\" val=\"16x8+X\"/></PROPERTIES>");

    StderrCapture stderrLines;
    // Now neither file can take writes: the machine-wide one tests as unwritable and the user's
    // one is a folder. The store must still open and serve the values it could read.
    auto* settings = openWhileNothingCanBeWritten();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->getFile(), user);
    EXPECT_EQ(settings->getValue(SettingsKeys::layout), "16x8+X");

    settings->setValue(SettingsKeys::midiIn, "Port 4");
    EXPECT_EQ(settings->getValue(SettingsKeys::midiIn), "Port 4") << "kept for the run";
    pumpFor(1500); // past the delay of a save
    EXPECT_FALSE(AppSettings::saveAndClose()) << "the change is lost";

    // The start said that the file is not written in this run: nothing promises a save later.
    const auto said = stderrLines.lines();
    // The failed close adds no line of its own here, since the message at the start already
    // covered it.
    ASSERT_EQ(said.size(), 1) << said.joinIntoString("\n");
    EXPECT_EQ(linesNaming(said, { user }), 1);
    EXPECT_TRUE(said[0].contains("left as it is and not written in this run")) << said[0];
    EXPECT_EQ(user.getChildFile("inside").loadFileAsString(), "kept");
}

TEST_F(AppSettingsTest, EveryKeyOfTheProgramComesBackAtTheNextStart)
{
    juce::StringArray keys{ SettingsKeys::layout,       SettingsKeys::midiIn,
                            SettingsKeys::midiOut,      SettingsKeys::oscRemoteHost,
                            SettingsKeys::oscPortWrite, SettingsKeys::oscPortRead,
                            SettingsKeys::controller,   SettingsKeys::zoom };
    // The slots count from 1 to 4, with three keys each: 8 + 4 * 3 gives the 20 keys expected
    // below.
    for (int slot = 1; slot <= 4; ++slot)
        keys.addArray({ SettingsKeys::extCtrlMidiIn(slot), SettingsKeys::extCtrlMidiOut(slot),
                        SettingsKeys::rotation(slot) });
    ASSERT_EQ(keys.size(), 20);

    auto* settings = AppSettings::getSettingsFile();
    ASSERT_NE(settings, nullptr);
    juce::StringArray values;
    std::vector<std::string> expected;
    for (int i = 0; i < keys.size(); ++i)
    {
        // Holds a letter outside ASCII and the characters that XML must escape. The index makes
        // each value different, so that two keys mixed up would show: key 0 gets <0>, key 1 gets
        // <1>.
        values.add(juce::String::fromUTF8("Ger\xc3\xa4t <") + juce::String(i) + "> & \"");
        settings->setValue(keys[i], values[i]);
        expected.push_back((keys[i] + "=" + values[i]).toStdString());
    }
    // The storage root may only be set again after this, since closing is what brings the values
    // to the disk.
    ASSERT_TRUE(AppSettings::saveAndClose());

    StderrCapture stderrLines;
    AppSettings::setStorageRootForTesting(root); // the next start
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(AppSettings::readValue(keys[i], "absent"), values[i]) << keys[i];
    // Compares order and number too. Two keys sharing one name would leave fewer than 20 entries
    // in the file and fail here.
    EXPECT_EQ(storedEntries(TestSettings::commonFile(root)), expected);
    EXPECT_EQ(stderrLines.lines(), juce::StringArray());
}

TEST_F(AppSettingsTest, AFileNearTheSizeLimitIsNeverWrittenPastIt)
{
    // Unindented, as an editor may leave it: written in the program's layout, it would take
    // more than the limit.
    const auto common = TestSettings::commonFile(root);
    std::string compact = "<PROPERTIES>";
    // An entry such as k12345 takes 29 bytes, so the last one ends at least 72 bytes below the
    // limit, and the closing tag of 13 bytes still fits. The program's layout adds two spaces and
    // a line break, 4 bytes for each of some 36000 entries, which is far more than the room left.
    for (int n = 0; compact.size() < SettingsDocument::maxSize - 100; ++n)
        compact += "<VALUE name=\"k" + std::to_string(n) + "\" val=\"\"/>";
    compact += "</PROPERTIES>";
    writeBytes(common, compact);

    StderrCapture stderrLines;
    auto* settings = AppSettings::getSettingsFile();
    ASSERT_NE(settings, nullptr);
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of nearly 1 MiB.
    EXPECT_TRUE(bytesOf(common) == compact) << "written past the limit";
    EXPECT_EQ(settings->getFile(), TestSettings::userFile(root));
    // The empty string is the stored value. The fallback "absent" would show that the key was not
    // read from the machine-wide file.
    EXPECT_EQ(settings->getValue("k0", "absent"), "");
    settings->setValue(SettingsKeys::zoom, "125");
    ASSERT_TRUE(AppSettings::saveAndClose());

    AppSettings::setStorageRootForTesting(root); // the next start
    // The new key comes from the user's file and k0 from the machine-wide one, so the next start
    // has to combine both again.
    EXPECT_EQ(AppSettings::readValue(SettingsKeys::zoom), "125");
    EXPECT_EQ(AppSettings::readValue("k0", "absent"), "");
    EXPECT_TRUE(bytesOf(common) == compact) << "written past the limit";
    EXPECT_EQ(stderrLines.lines(), juce::StringArray());
    EXPECT_FALSE(badFile(common).exists());
}

TEST_F(AppSettingsTest, AValueThatWouldTakeTheFilePastTheSizeLimitIsRefusedWithOneLine)
{
    auto* settings = AppSettings::getSettingsFile();
    ASSERT_NE(settings, nullptr);
    const auto file = settings->getFile();
    settings->setValue(SettingsKeys::layout, "16x8+X");
    // Each "x" of the value takes one byte of the file.
    const auto sizeWith = [](size_t length)
    {
        // Gives the size of the whole document for a value of the given length, using the same
        // serialiser that the limit is measured against.
        return (size_t) SettingsDocument::serialise(
                   { { SettingsKeys::layout, "16x8+X" },
                     { "big", juce::String::repeatedString("x", (int) length) } })
            .getNumBytesAsUTF8();
    };
    // What is left for the value once everything around it is counted. If the rest took 200 bytes,
    // the value could have 1048576 - 200 = 1048376 characters.
    const auto fitting = SettingsDocument::maxSize - sizeWith(0);
    ASSERT_EQ(sizeWith(fitting), SettingsDocument::maxSize);

    StderrCapture stderrLines;
    // One byte too many is refused, while the length that reaches the limit exactly is accepted
    // two lines below: the limit itself is allowed.
    EXPECT_FALSE(settings->setValue("big", juce::String::repeatedString("x", (int) fitting + 1)));
    EXPECT_FALSE(settings->getValue("big").containsChar('x')) << "the refused value was kept";
    EXPECT_TRUE(settings->setValue("big", juce::String::repeatedString("x", (int) fitting)));
    ASSERT_TRUE(waitForSave(*settings));
    EXPECT_EQ(file.getSize(), (juce::int64) SettingsDocument::maxSize);
    const auto written = bytesOf(file);

    // The file is exactly full, so even this short entry has no room. The refusal must leave
    // neither a value in memory nor a pending save.
    EXPECT_FALSE(settings->setValue(SettingsKeys::zoom, "125"));
    EXPECT_EQ(settings->getValue(SettingsKeys::zoom, "100"), "100");
    EXPECT_FALSE(settings->needsToBeSaved()) << "kept to be written later";
    EXPECT_TRUE(AppSettings::saveAndClose());

    const auto said = stderrLines.lines();
    ASSERT_EQ(said.size(), 2) << said.joinIntoString("\n");
    EXPECT_EQ(linesNaming(said, { file }), 2);
    EXPECT_TRUE(said[0].contains("\"big\"") && said[0].contains("1 MiB")) << said[0];
    EXPECT_TRUE(said[1].contains("\"zoom\"")) << said[1];
    EXPECT_TRUE(bytesOf(file) == written) << "written again";

    AppSettings::setStorageRootForTesting(root); // the next start
    // Only the length is compared, which keeps a failure message short.
    EXPECT_EQ(AppSettings::readValue("big").length(), (int) fitting);
    EXPECT_FALSE(badFile(file).exists());
}

TEST_F(AppSettingsTest, AFailedSaveIsSaidOnceAndTriedAgainOnlyAtTheNextChangeAndAtExit)
{
    auto* settings = AppSettings::getSettingsFile();
    ASSERT_NE(settings, nullptr);
    const auto file = settings->getFile();
    StderrCapture stderrLines;
    {
        // Limits the block on writing to these braces, so the rest of the test runs with writable
        // files again.
        ScopedUnwritableFiles unwritable;
        ASSERT_TRUE(unwritable.ok);
        settings->setValue(SettingsKeys::midiIn, "A");
        // The message is the only sign of the failed save, so the loop is pumped until it appears.
        ASSERT_TRUE(pumpUntil([&] { return stderrLines.lines().size() == 1; }, 3000));
        EXPECT_EQ(linesNaming(stderrLines.lines(), { file }), 1);
        EXPECT_TRUE(stderrLines.lines()[0].contains("File too large")) << stderrLines.lines()[0];

        settings->setValue(SettingsKeys::midiIn, "B");
        pumpFor(1500);
        EXPECT_EQ(stderrLines.lines().size(), 1) << "said again before a save succeeded";
    }

    // Files can be written again from here on. A retry by timer would succeed and change the
    // stamp, so an equal stamp proves that none took place.
    const auto stampAfterFailures = stampOf(file);
    pumpFor(1500);
    EXPECT_EQ(stampOf(file), stampAfterFailures) << "tried again without a change";
    EXPECT_TRUE(settings->needsToBeSaved());

    settings->setValue(SettingsKeys::midiOut, "C");
    // The save triggered by the new change writes everything pending, so the value "B" from the
    // failed attempt reaches the disk as well.
    ASSERT_TRUE(waitForSave(*settings));
    // The extra parentheses keep the preprocessor from taking the comma inside the braces as one
    // between macro arguments.
    EXPECT_EQ(storedEntries(file), (std::vector<std::string>{ "midiIn=B", "midiOut=C" }));

    settings->setValue(SettingsKeys::midiOut, "D");
    {
        ScopedUnwritableFiles unwritable;
        ASSERT_TRUE(unwritable.ok);
        EXPECT_FALSE(AppSettings::saveAndClose());
    }

    const auto said = stderrLines.lines();
    // One line for the first failed save and one for the loss at exit. The failure of "B" added
    // none.
    ASSERT_EQ(said.size(), 2) << said.joinIntoString("\n");
    EXPECT_TRUE(said[1].contains("lost")) << said[1];
    EXPECT_EQ(linesNaming(said, { file }), 2);
    EXPECT_EQ(storedEntries(file), (std::vector<std::string>{ "midiIn=B", "midiOut=C" }));
    EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFiles), 1)
        << "a temporary file was left";
}

TEST_F(AppSettingsTest, OpeningRemovesTheTemporaryFilesOfAnInterruptedSave)
{
    // Both folders are cleaned, although only the machine-wide file is going to be used.
    const juce::File files[] = { TestSettings::commonFile(root), TestSettings::userFile(root) };
    for (const auto& file : files)
        writeFile(file.getSiblingFile("Pendrax_KOV16x16_temp5eed.xml"), "<PROPERTIES>");

    ASSERT_NE(AppSettings::getSettingsFile(), nullptr);

    for (const auto& file : files)
        EXPECT_FALSE(file.getSiblingFile("Pendrax_KOV16x16_temp5eed.xml").exists())
            << file.getFullPathName();
}

TEST(AppSettingsConcurrency, FirstCallsFromManyThreadsShareOneInstance)
{
    constexpr int rounds = 20;
    constexpr int threadCount = 8;

    // Only the first call on a fresh store can race to create the instance, so each round starts
    // over to give the threads another chance to collide.
    for (int round = 0; round < rounds; ++round)
    {
        TestSettings::useFreshStore();
        // Holds the threads back until all of them exist. Otherwise the first could be done before
        // the last has started, and nothing would overlap.
        std::atomic<bool> go{ false };
        // Each thread writes only its own slot, so the vector needs no lock. It is not resized
        // while they run.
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

        // Joining makes the threads' writes visible here. It also has to come before the
        // assertions, as leaving the test with a thread still joinable would end the process.
        for (auto& t : threads)
            t.join();

        auto* instance = AppSettings::getInstance();
        ASSERT_NE(instance, nullptr);
        for (int i = 0; i < threadCount; ++i)
            ASSERT_EQ(seen[(size_t) i], instance) << "round " << round << ", thread " << i;
    }
}
