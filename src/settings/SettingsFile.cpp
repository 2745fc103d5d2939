/*
 * Holds one settings document in memory, as a list that keeps the file's order and an index from
 * key to position, and moves it to and from the disk. The constructor reads and parses the file
 * once; when that leaves readFailure set, save() refuses every later write. setValue() changes
 * only the memory, marks it unsaved and restarts the delay. The timer, trySave() and saveAtExit()
 * all go through save(), which serialises the whole list and hands it to AtomicFile::replace();
 * they differ in when they call it and in what they report.
 */
#include "settings/SettingsFile.h"

#include "console/ConsoleWriter.h"
#include "settings/AtomicFile.h"
#include "settings/SettingsDocument.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int saveDelayMs = 1000;
const juce::String tooLarge = "larger than the 1 MiB that the program reads";

/** Every line the settings store prints goes out here: stderr, one line each. */
void say(const juce::String& line)
{
    ConsoleWriter::standardError().writeLine(("KOV: " + line).toStdString());
}

juce::String quoted(const juce::File& file)
{
    return "\"" + file.getFullPathName() + "\"";
}

struct FileContent
{
    enum class Kind
    {
        missing,
        readable,
        unreadable
    };

    Kind kind = Kind::missing;
    /** The bytes when readable; when the file is over the size limit, only as many as tell
        that. */
    std::vector<char> bytes;
    /** The reason when unreadable. */
    juce::String failure;
};

FileContent readFile(const juce::File& file)
{
    FileContent content;
    // Non-blocking, so that a named pipe in the file's place cannot stall the start.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
    {
        // Only ENOENT counts as missing. Any other error, such as EACCES, may hide a file with
        // contents, so it must block writing.
        if (errno != ENOENT)
            content = { FileContent::Kind::unreadable, {}, std::strerror(errno) };
        return content;
    }

    struct stat info;

    // Asks the open descriptor, not the path, so the check holds for the very file that is read
    // below.
    if (::fstat(fd, &info) != 0)
        content = { FileContent::Kind::unreadable, {}, std::strerror(errno) };
    else if (!S_ISREG(info.st_mode))
        content = { FileContent::Kind::unreadable, {}, "not a regular file" };
    else
    {
        content.kind = FileContent::Kind::readable;
        // One byte more than the size, capped at the limit: a file over 1048576 bytes fills
        // 1048577, which parse() refuses by size. For a 10-byte file the buffer takes 11, and the
        // spare byte lets the next read() report the end.
        content.bytes.resize(std::min<size_t>((size_t) info.st_size, SettingsDocument::maxSize) +
                             1);
        size_t filled = 0;

        while (filled < content.bytes.size())
        {
            const auto got =
                ::read(fd, content.bytes.data() + filled, content.bytes.size() - filled);

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
            {
                content = { FileContent::Kind::unreadable, {}, std::strerror(errno) };
                break;
            }

            if (got == 0)
                break;

            filled += (size_t) got;
        }

        // Drops the part that was not filled, so an empty file gives an empty vector, which the
        // constructor takes as no keys.
        content.bytes.resize(filled);
    }

    ::close(fd);
    return content;
}

/** Renames file to the first free name of "<file>.bad", "<file>.bad.1", …; returns the new
    name, or the reason it could not be renamed. */
juce::Result moveAside(const juce::File& file, juce::File& aside)
{
    for (int n = 0; n < 1000; ++n)
    {
        aside = file.getSiblingFile(file.getFileName() + ".bad" +
                                    (n == 0 ? juce::String() : "." + juce::String(n)));

        // rename() would silently replace an existing file, so a taken name is passed over to keep
        // what was set aside earlier.
        if (aside.exists())
            continue;

        if (::rename(file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
            return juce::Result::ok();

        return juce::Result::fail(std::strerror(errno));
    }

    return juce::Result::fail("every name up to .bad.999 is taken");
}
} // namespace

SettingsFile::SettingsFile(const juce::File& f)
    : file(f)
{
    const auto content = readFile(file);

    if (content.kind == FileContent::Kind::unreadable)
    {
        readFailure = "it could not be read at start";
        say("cannot read the settings file " + quoted(file) + " (" + content.failure +
            "); it is left as it is and not written in this run");
        return;
    }

    // An empty file holds nothing to lose: it reads as holding no keys.
    if (content.kind == FileContent::Kind::missing || content.bytes.empty())
        return;

    if (auto read = SettingsDocument::parse(content.bytes.data(), content.bytes.size()))
    {
        hold(std::move(*read));
        return;
    }

    juce::File aside;

    // After a successful rename readFailure stays empty, so the next save may create a fresh file
    // under the old name.
    if (const auto moved = moveAside(file, aside); moved.failed())
    {
        readFailure = "it could not be read at start";
        say("the settings file " + quoted(file) + " is not a settings document and cannot be " +
            "renamed (" + moved.getErrorMessage() +
            "); it is left as it is and not written in this run");
        return;
    }

    say("the settings file " + quoted(file) + " is not a settings document; it was renamed to " +
        quoted(aside) + " and the program starts without it");
}

SettingsFile::~SettingsFile() = default;

juce::String SettingsFile::getValue(const juce::String& key, const juce::String& defaultValue) const
{
    // A key stored with an empty value counts as found and hides the fallback's value.
    if (const auto found = positions.find(key); found != positions.end())
        return entries[found->second].value;

    // The fallback looks in its own fallback in turn, so the chain must not lead back to this
    // object.
    return fallback != nullptr ? fallback->getValue(key, defaultValue) : defaultValue;
}

bool SettingsFile::setValue(const juce::String& key, const juce::String& value)
{
    // The reader skips an entry without a name.
    jassert(key.isNotEmpty());
    if (key.isEmpty())
        return false;

    const auto found = positions.find(key);
    const bool isNew = found == positions.end();

    if (!isNew && entries[found->second].value == value)
        return true;

    SettingsDocument::Entry changed{ key, value };
    // Adds before subtracting, so the unsigned sum cannot wrap. Changing "zoom" from "125" (34
    // bytes as an entry) to "90" (33 bytes) lowers the total by one.
    const auto bytes = entryBytes + SettingsDocument::entrySize(changed) -
                       (isNew ? 0 : SettingsDocument::entrySize(entries[found->second]));

    if (SettingsDocument::documentSize(bytes) > SettingsDocument::maxSize)
    {
        say("the new value of \"" + key + "\" is not stored: the settings file " + quoted(file) +
            " would be " + tooLarge);
        return false;
    }

    // Nothing is changed before this point, so a refused value leaves the entry and the total as
    // they were.
    entryBytes = bytes;

    if (isNew)
    {
        // The index entry comes first, while entries.size() is still the position that push_back()
        // will fill.
        positions.emplace(key, entries.size());
        entries.push_back(std::move(changed));
    }
    else
    {
        entries[found->second].value = value;
    }

    // Set even when the file may not be written, so that saveAtExit() can report the change as
    // lost.
    unsaved = true;

    // A file that could not be read is never written: there is nothing to wait for.
    if (readFailure.isEmpty())
        startTimer(saveDelayMs);

    return true;
}

bool SettingsFile::trySave()
{
    return save().wasOk();
}

bool SettingsFile::saveAtExit()
{
    // Comes before the readFailure check: with no change made, an unreadable file loses nothing
    // and the result is true.
    if (!unsaved)
        return true;

    if (readFailure.isNotEmpty())
        return false;

    if (const auto result = save(); result.failed())
    {
        say("settings changes are lost: cannot save the settings file " + quoted(file) + " (" +
            result.getErrorMessage() + ")");
        return false;
    }

    return true;
}

void SettingsFile::timerCallback()
{
    const auto result = save();

    // failureSaid keeps repeated failures to one line; save() clears it on success.
    if (result.failed() && !failureSaid)
    {
        failureSaid = true;
        say("cannot save the settings file " + quoted(file) + " (" + result.getErrorMessage() +
            "); the change is kept and saved at the next change or at exit");
    }
}

juce::Result SettingsFile::save()
{
    // The timer would otherwise repeat. Stopping it also cancels a pending delay when trySave() or
    // saveAtExit() comes first.
    stopTimer();

    if (readFailure.isNotEmpty())
        return juce::Result::fail(readFailure);

    const auto text = SettingsDocument::serialise(entries);

    // A file read at start can take more room when written in this layout.
    if ((size_t) text.getNumBytesAsUTF8() > SettingsDocument::maxSize)
        return juce::Result::fail("it would be " + tooLarge);

    auto result = AtomicFile::replace(file, text);

    // On failure unsaved stays true, even if only the folder's sync failed and the new file is in
    // place, so a later save writes it again.
    if (result.wasOk())
    {
        unsaved = false;
        failureSaid = false;
    }

    return result;
}

// Relies on parse() giving each name once; with a duplicate, emplace() would keep the first
// position while entryBytes counted both.
void SettingsFile::hold(SettingsDocument::Entries&& read)
{
    entries = std::move(read);
    positions.reserve(entries.size());
    entryBytes = 0;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        positions.emplace(entries[i].name, i);
        entryBytes += SettingsDocument::entrySize(entries[i]);
    }
}
