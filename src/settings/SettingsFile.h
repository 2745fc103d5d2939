#pragma once

#include "settings/SettingsDocument.h"

#include <juce_events/juce_events.h>

#include <unordered_map>

/** One settings file: its keys and values in memory, read once when it is opened and written
    whole, by atomic replacement, 1000 ms after the last change. Reading, writing and saving take
    time in proportion to the number of keys; looking up or changing one key does not depend on
    it.

    Nothing this class does destroys what a file held: a file that is not a settings document is
    renamed aside to "<name>.bad" (".bad.1", ".bad.2" … when taken) before anything is written,
    and a file that exists but cannot be read is left as it is and never written by this object.
    Each of those says so in one line on stderr. Nor does it write a file that its own reader
    would refuse: a change that would make the file larger than SettingsDocument::maxSize is
    refused, and a file that was read but would be written larger than that is not written. A
    save that fails is said once on stderr (file and reason) until a save succeeds again, and is
    tried again at the next change or at exit, never by itself. Message thread only; the
    destructor does not save. */
class SettingsFile : private juce::Timer
{
public:
    /** Opens file and reads it at once; a missing file reads as holding no keys. */
    explicit SettingsFile(const juce::File& file);
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }

    /** The text stored under key; for a key this file lacks, the fallback file's, and
        defaultValue when neither holds it. */
    juce::String getValue(const juce::String& key, const juce::String& defaultValue = {}) const;

    /** Stores value under key; storing the text already held changes nothing. A value that
        would make the file larger than SettingsDocument::maxSize is not stored, now or later:
        one line on stderr names the key and the file, the key keeps what it held, and the result
        is false. */
    bool setValue(const juce::String& key, const juce::String& value);

    /** Makes getValue() read the keys that this file lacks from other, which must outlive this
        object; nullptr for none. */
    void setFallback(const SettingsFile* other) noexcept { fallback = other; }

    /** True while a change has not reached the file. */
    bool needsToBeSaved() const noexcept { return unsaved; }

    /** Writes the file as it stands, changed or not, and says nothing on failure; false when it
        could not be written (always so for a file that could not be read). */
    bool trySave();

    /** For the end of the run: writes what has not been saved yet. Returns false when a change
        is lost: after one line on stderr saying so when that write fails, silently for a file
        that could not be read, which was said at the start. */
    bool saveAtExit();

private:
    void timerCallback() override;

    juce::Result save();
    void hold(SettingsDocument::Entries&& read);

    const juce::File file;
    SettingsDocument::Entries entries;
    /** The position of each key in entries. */
    std::unordered_map<juce::String, size_t> positions;
    /** The sum of SettingsDocument::entrySize() over entries. */
    size_t entryBytes = 0;
    const SettingsFile* fallback = nullptr;
    /** Why this file may not be written in this run; empty when it may. */
    juce::String readFailure;
    bool unsaved = false;
    bool failureSaid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsFile)
};
