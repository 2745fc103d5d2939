/*
 * Tests the replacement of a file as a whole, and the clearing away of temporary files left
 * behind, on real files in a folder made for each test. The order of writing, syncing and renaming
 * cannot be seen from the result, so some tests put recordSync() in place of the real sync. It
 * notes what the descriptor refers to and what the target holds at that moment, and can fail a
 * chosen call. The function keeps its notes in the global syncLog, which ScopedSyncRecorder resets
 * and reads, so only one recorder may live at a time. The descriptor is resolved through /proc,
 * which ties these tests to Linux.
 */
#include "settings/AtomicFile.h"
#include "support/ScopedUnwritableFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
class AtomicFileTest : public ::testing::Test
{
protected:
    // Only chooses a unique path and creates nothing, so replace() has to make the folder. Tests
    // that need it earlier create it themselves.
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("kov_atomic_test_" + juce::Uuid().toString());
    }

    void TearDown() override { folder.deleteRecursively(); }

    static juce::StringArray namesIn(const juce::File& dir)
    {
        juce::StringArray names;
        // Lists the files directly in dir, without going into subfolders. The order of a directory
        // listing is not defined, hence the sorting before names are compared.
        for (const auto& entry : juce::RangedDirectoryIterator(dir, false))
            names.add(entry.getFile().getFileName());
        names.sort(false);
        return names;
    }

    juce::File folder;
};

std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock data;
    return file.loadFileAsData(data) ? std::string((const char*) data.getData(), data.getSize())
                                     : "<missing>";
}

/** One call of the sync that replace() made: what the descriptor named, and what the target
    held at that moment. */
struct SyncSeen
{
    juce::File path;
    bool isFolder = false;
    std::string bytes;
    std::string targetBytes;
};

/** What the sync under test saw, and which call of it fails (from 0; -1 for none). */
struct SyncLog
{
    juce::File target;
    // Calls are counted from 0, so the initial -1 matches none of them.
    int failing = -1;
    std::vector<SyncSeen> calls;
};

// Global because recordSync() receives nothing but a descriptor and has no other way to reach the
// recorder's state.
SyncLog syncLog;

int recordSync(int fd)
{
    char path[4096] = {};
    // Finds the path behind the descriptor through its link in /proc. readlink() adds no
    // terminator, so one byte of the zeroed buffer is kept free, and a result of -1 becomes a
    // length of 0 below.
    const auto length =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    struct stat info;
    SyncSeen seen;
    seen.path = juce::File(juce::String::fromUTF8(path, (int) std::max<ssize_t>(length, 0)));
    seen.isFolder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    seen.bytes = seen.isFolder ? "" : bytesOf(seen.path);
    // Shows on which side of the rename this call falls: old contents mean before it, new contents
    // after it.
    seen.targetBytes = bytesOf(syncLog.target);
    syncLog.calls.push_back(seen);

    // The call is already in the list, so its number is the size minus 1: with failing set to 1,
    // the second call fails. It is recorded even then.
    if ((int) syncLog.calls.size() - 1 == syncLog.failing)
    {
        // Set by hand because the caller takes the reason for its error message from errno.
        errno = EIO;
        return -1;
    }

    // Calls that are not meant to fail still do the real work, so the replacement runs as usual.
    return ::fsync(fd);
}

/** Records every sync that replace() makes while it lives, the one numbered failing failing
    with EIO. */
class ScopedSyncRecorder
{
public:
    explicit ScopedSyncRecorder(const juce::File& target, int failing = -1)
    {
        // The log is reset before the hook is installed, so that no call is noted against an
        // earlier target.
        syncLog = { target, failing, {} };
        AtomicFile::setSyncForTesting(&recordSync);
    }

    // Removes the hook even when a failed ASSERT leaves the test early, so that later tests are
    // not recorded or made to fail.
    ~ScopedSyncRecorder() { AtomicFile::setSyncForTesting(nullptr); }

    // A copy would remove the hook at its own end while the first recorder is still in use.
    ScopedSyncRecorder(const ScopedSyncRecorder&) = delete;
    ScopedSyncRecorder& operator=(const ScopedSyncRecorder&) = delete;

    const std::vector<SyncSeen>& calls() const { return syncLog.calls; }
};
} // namespace

TEST_F(AtomicFileTest, CreatesTheFolderAndWritesExactlyTheBytesOfTheText)
{
    const auto target = folder.getChildFile("sub/Pendrax_KOV16x16.xml");
    const juce::String text = juce::String::fromUTF8("<P>\r\n  Ger\xc3\xa4t\r\n</P>\r\n");

    // The longer text comes first, so a file written over in place without being shortened would
    // keep a tail of it.
    ASSERT_TRUE(AtomicFile::replace(target, text + "longer").wasOk());
    ASSERT_TRUE(AtomicFile::replace(target, text).wasOk());

    // The line breaks must stay as they are and the accented letter must take its two UTF-8 bytes,
    // which makes the size below a count of bytes, not characters.
    const std::string expected = "<P>\r\n  Ger\xc3\xa4t\r\n</P>\r\n";
    EXPECT_EQ(bytesOf(target), expected);
    EXPECT_EQ(target.getSize(), (juce::int64) expected.size());
    EXPECT_EQ(namesIn(target.getParentDirectory()), juce::StringArray{ "Pendrax_KOV16x16.xml" })
        << "the temporary file is gone";
}

TEST_F(AtomicFileTest, TheNewFileIsSyncedBeforeTheRenameAndTheFolderAfterIt)
{
    const auto target = folder.getChildFile("Pendrax_KOV16x16.xml");
    // Made before the recorder exists, so its own syncs are not among the two counted below.
    ASSERT_TRUE(AtomicFile::replace(target, "old").wasOk());

    ScopedSyncRecorder syncs(target);
    ASSERT_TRUE(AtomicFile::replace(target, "new").wasOk());

    ASSERT_EQ(syncs.calls().size(), 2u);
    const auto& file = syncs.calls()[0];
    EXPECT_FALSE(file.isFolder);
    // The temporary file has to be in the target's folder because a rename is atomic only within
    // one file system.
    EXPECT_EQ(file.path.getParentDirectory(), folder) << file.path.getFullPathName();
    EXPECT_NE(file.path, target);
    EXPECT_EQ(file.bytes, "new") << "synced before every byte was written";
    EXPECT_EQ(file.targetBytes, "old") << "synced after the rename";
    const auto& folderSync = syncs.calls()[1];
    EXPECT_TRUE(folderSync.isFolder);
    EXPECT_EQ(folderSync.path, folder);
    EXPECT_EQ(folderSync.targetBytes, "new") << "the folder synced before the rename";
}

TEST_F(AtomicFileTest, AFailedSyncFailsTheReplacementWithItsReason)
{
    const auto target = folder.getChildFile("Pendrax_KOV16x16.xml");
    ASSERT_TRUE(AtomicFile::replace(target, "old").wasOk());

    // The file's sync fails before the rename, the folder's after it.
    for (const auto& [failing, expected] :
         { std::pair<int, const char*>{ 0, "old" }, { 1, "new" } })
    {
        // Declared outside the braces so that the recorder is gone before the checks and before
        // the replacement that restores "old" for the next case.
        juce::Result result = juce::Result::ok();
        {
            ScopedSyncRecorder syncs(target, failing);
            result = AtomicFile::replace(target, "new");
        }

        EXPECT_EQ(result.getErrorMessage(), "Input/output error") << "sync " << failing;
        // After a failed folder sync the new text is already in place, yet the call reports an
        // error, since the rename may not survive a power cut.
        EXPECT_EQ(bytesOf(target), expected) << "sync " << failing;
        EXPECT_EQ(namesIn(folder), juce::StringArray{ "Pendrax_KOV16x16.xml" })
            << "sync " << failing;
        ASSERT_TRUE(AtomicFile::replace(target, "old").wasOk());
    }
}

TEST_F(AtomicFileTest, TheNewFileKeepsTheOldPermissions)
{
    const auto target = folder.getChildFile("Pendrax_KOV16x16.xml");
    ASSERT_TRUE(AtomicFile::replace(target, "old").wasOk());
    // Narrower than the mode a new file usually gets, so permissions that were not carried over
    // would show.
    ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), 0600), 0);

    ASSERT_TRUE(AtomicFile::replace(target, "new").wasOk());

    struct stat info;
    ASSERT_EQ(::stat(target.getFullPathName().toRawUTF8(), &info), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode holds as well.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    const auto target = folder.getChildFile("Pendrax_KOV16x16.xml");
    ASSERT_TRUE(AtomicFile::replace(target, "old").wasOk());

    juce::Result result = juce::Result::ok();
    {
        // Lifted before the checks. The old file must be intact because the failure hits the
        // temporary file and the rename is never reached.
        ScopedUnwritableFiles unwritable;
        ASSERT_TRUE(unwritable.ok);
        result = AtomicFile::replace(target, "new");
    }

    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.getErrorMessage(), "File too large");
    EXPECT_EQ(target.loadFileAsString(), "old");
    EXPECT_EQ(namesIn(folder), juce::StringArray{ "Pendrax_KOV16x16.xml" });
}

TEST_F(AtomicFileTest, AFolderThatCannotBeMadeFailsWithItsReason)
{
    ASSERT_TRUE(folder.createDirectory().wasOk());
    // A plain file occupies the name that the target needs as its folder, so creating that folder
    // fails whatever rights the user has.
    ASSERT_TRUE(folder.getChildFile("KOV").replaceWithText("a file, not a folder"));

    const auto result = AtomicFile::replace(folder.getChildFile("KOV/Pendrax_KOV16x16.xml"), "x");

    EXPECT_TRUE(result.failed());
    EXPECT_NE(result.getErrorMessage(), "");
}

TEST_F(AtomicFileTest, RemoveLeftoversDeletesOnlyItsOwnTemporaryFiles)
{
    const auto target = folder.getChildFile("Pendrax_KOV16x16.xml");
    // Between "_temp" and ".xml" these have only hexadecimal digits, which marks them as temporary
    // files of this target.
    const juce::StringArray leftovers{ "Pendrax_KOV16x16_temp1.xml",
                                       "Pendrax_KOV16x16_temp9f3a0c2e.xml" };
    // Each name misses the pattern in one way: no temporary part, a suffix after the extension, no
    // digits, letters that are not hexadecimal, another extension or another base name.
    const juce::StringArray others{ "Pendrax_KOV16x16.xml",
                                    "Pendrax_KOV16x16.xml.bad",
                                    "Pendrax_KOV16x16_temp.xml",
                                    "Pendrax_KOV16x16_tempXYZ.xml",
                                    "Pendrax_KOV16x16_temp12.xml.bak",
                                    "Pendrax_KOV16x16_temp12.txt",
                                    "Other_temp12.xml" };
    ASSERT_TRUE(folder.createDirectory().wasOk());
    auto all = leftovers;
    all.addArray(others);
    for (const auto& name : all)
        ASSERT_TRUE(folder.getChildFile(name).replaceWithText(name));

    AtomicFile::removeLeftovers(target);

    auto expected = others;
    // Sorted with the same case-sensitive rule as namesIn(), so that the two lists can be compared
    // directly.
    expected.sort(false);
    EXPECT_EQ(namesIn(folder), expected);
}
