#pragma once

#include <juce_events/juce_events.h>

/** One settings file: its keys and values in memory, read once when it is opened and written
    whole, by atomic replacement, 1000 ms after the last change.

    Nothing this class does destroys what a file held: a file that is not a settings document is
    renamed aside to "<name>.bad" (".bad.1", ".bad.2" … when taken) before anything is written,
    and a file that exists but cannot be read is left as it is and never written by this object.
    Each of those says so in one line on stderr. A save that fails is said once on stderr (file
    and reason) until a save succeeds again, and is tried again at the next change or at exit,
    never by itself. Message thread only; the destructor does not save. */
class SettingsFile : public juce::PropertySet, private juce::Timer
{
public:
    /** Opens file and reads it at once; a missing file reads as holding no keys. */
    explicit SettingsFile(const juce::File& file);
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }

    /** True while a change has not reached the file. */
    bool needsToBeSaved() const noexcept { return unsaved; }

    /** Writes the file as it stands, changed or not, and says nothing on failure; false when it
        could not be written (always so for a file that could not be read). */
    bool trySave();

    /** For the end of the run: writes what has not been saved yet. Returns false, after one line
        on stderr saying that the changes are lost, when that write fails. */
    bool saveAtExit();

private:
    void propertyChanged() override;
    void timerCallback() override;

    juce::Result save();

    const juce::File file;
    /** Why this file may not be written in this run; empty when it may. */
    juce::String readFailure;
    bool unsaved = false;
    bool failureSaid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsFile)
};
