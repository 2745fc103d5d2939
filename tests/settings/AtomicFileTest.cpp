/*
 * Checks that a file is replaced as a whole or not at all, and that temporary files do not pile up
 * beside it. Each test works in its own folder under the system's temporary directory and compares
 * the content of the target as well as the list of names around it. A temporary file left by a
 * save shows up in that list even when the target itself is right.
 */
#include "settings/AtomicFile.h"
#include "support/ScopedUnwritableFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// The folder is only named in SetUp, not created, so a test can see whether replace makes it;
// tests that need it earlier create it themselves.
class AtomicFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The random part keeps test runs at the same time out of each other's folders.
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("kov_atomic_test_" + juce::Uuid().toString());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Lists the files directly in dir, without subfolders. A directory is read in no fixed order,
    // so the names are sorted, with case respected, to make lists comparable.
    static juce::StringArray namesIn(const juce::File& dir)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator(dir, false))
            names.add(entry.getFile().getFileName());
        names.sort(false);
        return names;
    }

    juce::File folder;
};
} // namespace

TEST_F(AtomicFileTest, CreatesTheFolderAndWritesExactlyTheText)
{
    const auto target = folder.getChildFile("sub/Pendrax_KOV16x16.xml");
    const juce::String text = juce::String::fromUTF8("<P>\r\n  Ger\xc3\xa4t\r\n</P>\r\n");

    // The first call has to create two levels of folders and a new file; the second replaces a
    // file that exists.
    ASSERT_TRUE(AtomicFile::replace(target, text).wasOk());
    ASSERT_TRUE(AtomicFile::replace(target, text + "2").wasOk());

    juce::MemoryBlock bytes;
    ASSERT_TRUE(target.loadFileAsData(bytes));
    EXPECT_EQ(bytes.toString(), text + "2");
    EXPECT_EQ(namesIn(target.getParentDirectory()), juce::StringArray{ "Pendrax_KOV16x16.xml" })
        << "the temporary file is gone";
}

TEST_F(AtomicFileTest, TheNewFileKeepsTheOldPermissions)
{
    const auto target = folder.getChildFile("Pendrax_KOV16x16.xml");
    ASSERT_TRUE(AtomicFile::replace(target, "old").wasOk());
    // Owner-only access differs from what a new file usually gets, so permissions that were not
    // carried over would show.
    ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), 0600), 0);

    ASSERT_TRUE(AtomicFile::replace(target, "new").wasOk());

    struct stat info;
    ASSERT_EQ(::stat(target.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits: a mode of 0100600 becomes 0600.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    const auto target = folder.getChildFile("Pendrax_KOV16x16.xml");
    ASSERT_TRUE(AtomicFile::replace(target, "old").wasOk());

    // Declared outside the block so that the result can be examined after writing is possible
    // again.
    juce::Result result = juce::Result::ok();
    {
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
    // A plain file now has the name that replace needs for a folder, so creating the folder fails
    // whatever the user's rights are.
    ASSERT_TRUE(folder.getChildFile("KOV").replaceWithText("a file, not a folder"));

    const auto result = AtomicFile::replace(folder.getChildFile("KOV/Pendrax_KOV16x16.xml"), "x");

    EXPECT_TRUE(result.failed());
    EXPECT_NE(result.getErrorMessage(), "");
}

TEST_F(AtomicFileTest, RemoveLeftoversDeletesOnlyItsOwnTemporaryFiles)
{
    const auto target = folder.getChildFile("Pendrax_KOV16x16.xml");
    // A leftover is the target's name, "_temp", at least one hexadecimal digit, and the target's
    // extension.
    const juce::StringArray leftovers{ "Pendrax_KOV16x16_temp1.xml",
                                       "Pendrax_KOV16x16_temp9f3a0c2e.xml" };
    // Each name misses the pattern in one way, such as no digits, letters beyond F, a further
    // suffix, or another extension or stem. The target and its ".bad" copy must stay as well.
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
    // Sorted the same way as in namesIn, since the comparison depends on order.
    expected.sort(false);
    EXPECT_EQ(namesIn(folder), expected);
}
