/*
 * Replaces a text file in one step, so a reader finds the old text or the new, never a part.
 * replace writes and syncs a temporary file beside the target, renames it over the target, then
 * syncs the folder so that the rename itself lasts. Names built by temporaryFileFor are recognised
 * again by isTemporaryFileOf, so the two must change together.
 */
#include "settings/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const juce::String temporaryInfix = "_temp";

std::atomic<AtomicFile::SyncCall> syncCall{ ::fsync };

juce::Result systemFailure()
{
    // Reads errno, so it must run before another system call can change it.
    return juce::Result::fail(std::strerror(errno));
}

juce::File temporaryFileFor(const juce::File& target)
{
    // A sibling shares the target's folder, which lets rename work within one file system. For
    // "a.xml" a name could be "a_temp1f3c.xml".
    return target.getSiblingFile(target.getFileNameWithoutExtension() + temporaryInfix +
                                 juce::String::toHexString(juce::Random().nextInt()) +
                                 target.getFileExtension());
}

bool isTemporaryFileOf(const juce::File& target, const juce::String& name)
{
    const auto prefix = target.getFileNameWithoutExtension() + temporaryInfix;
    const auto extension = target.getFileExtension();

    if (!name.startsWith(prefix) || !name.endsWith(extension))
        return false;

    const auto digits = name.substring(prefix.length(), name.length() - extension.length());
    // For "a.xml", "a_temp1f.xml" leaves "1f" and passes; "a_temp.xml" leaves nothing and
    // "a_tempold.xml" leaves "old", so both are kept.
    return digits.isNotEmpty() && digits.containsOnly("0123456789abcdef");
}

juce::Result writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write(fd, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written < 0)
            return systemFailure();

        // write may take only part: of 10 bytes with 4 written, the next round starts at the fifth
        // with size 6.
        data += written;
        size -= (size_t) written;
    }

    return syncCall.load()(fd) == 0 ? juce::Result::ok() : systemFailure();
}

juce::Result syncFolder(const juce::File& folder)
{
    const int fd = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd < 0)
        return systemFailure();

    // The result is built before close, which could overwrite errno.
    const auto result = syncCall.load()(fd) == 0 ? juce::Result::ok() : systemFailure();
    ::close(fd);
    return result;
}
} // namespace

namespace AtomicFile
{
juce::Result replace(const juce::File& target, const juce::String& text)
{
    const auto folder = target.getParentDirectory();

    if (const auto created = folder.createDirectory(); created.failed())
        return created;

    struct stat old;
    const bool replacing = ::stat(target.getFullPathName().toRawUTF8(), &old) == 0;

    juce::File temporary;
    int fd = -1;

    // A name clash with another writer's temporary file is the only reason to try another.
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt)
    {
        temporary = temporaryFileFor(target);
        // O_EXCL makes an existing name fail with EEXIST instead of opening another writer's file.
        fd = ::open(temporary.getFullPathName().toRawUTF8(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd < 0 && errno != EEXIST)
            break;
    }

    if (fd < 0)
        return systemFailure();

    const auto bytes = text.toUTF8();
    // sizeInBytes counts the terminating null, which stays out of the file: "abc" gives 4 - 1 = 3.
    auto result = writeAll(fd, bytes.getAddress(), bytes.sizeInBytes() - 1);

    // The mask drops the file type and keeps the permission bits: 0100600 becomes 0600. Without
    // this a private file would come back with the mode of a new one.
    if (result.wasOk() && replacing && ::fchmod(fd, old.st_mode & 07777) != 0)
        result = systemFailure();

    // Closed on every path, but an earlier failure keeps its own message.
    if (::close(fd) != 0 && result.wasOk())
        result = systemFailure();

    if (result.wasOk() && ::rename(temporary.getFullPathName().toRawUTF8(),
                                   target.getFullPathName().toRawUTF8()) != 0)
        result = systemFailure();

    if (result.failed())
    {
        ::unlink(temporary.getFullPathName().toRawUTF8());
        return result;
    }

    // A failure here is reported although the target already holds the new text.
    return syncFolder(folder);
}

void setSyncForTesting(SyncCall sync)
{
    syncCall = sync != nullptr ? sync : ::fsync;
}

void removeLeftovers(const juce::File& target)
{
    // The wildcard also matches names that replace never makes, so each match is checked again
    // before it is deleted.
    for (const auto& entry :
         juce::RangedDirectoryIterator(target.getParentDirectory(), false,
                                       target.getFileNameWithoutExtension() + temporaryInfix + "*" +
                                           target.getFileExtension(),
                                       juce::File::findFiles))
        if (isTemporaryFileOf(target, entry.getFile().getFileName()))
            entry.getFile().deleteFile();
}
} // namespace AtomicFile
