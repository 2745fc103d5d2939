#pragma once

#include "settings/SettingsFile.h"

#include <memory>

/** The process-wide settings store: the per-user and the machine-wide settings file, each
    "Pendrax_KOV16x16.xml" in a folder "KOV" (~/KOV and /var/KOV on Linux).

    The settings file in use is the machine-wide file when it can be written, otherwise the
    user's file, which falls back to the machine-wide one for keys it lacks. All reads and
    writes of the files belong on the message thread; only getInstance() is thread-safe. */
class AppSettings
{
public:
    /** The process-wide instance, created on the first call. Safe from any thread: the published
        pointer is read without locking, creation happens under one process-wide lock. A call made
        while the instance is being constructed, or after saveAndClose(), gets nullptr. */
    static AppSettings* getInstance();

    /** The settings file in use, or nullptr when there is no instance. The first call opens
        both files: it removes the temporary files that an interrupted save left in their
        folders, reads both files (renaming aside what is not a settings document), and tests
        once for the whole run whether the machine-wide file can be written by writing it as it
        stands. */
    static SettingsFile* getSettingsFile();

    /** The text stored under key in the settings file, or fallback when the key is absent or
        there is no settings file. */
    static juce::String readValue(const juce::String& key, const juce::String& fallback = {});

    /** Stores value under key in the settings file; does nothing when there is none. */
    static void writeValue(const juce::String& key, const juce::String& value);

    /** For application exit, after the last write: saves what is still unsaved and deletes the
        instance, which nothing may use any more. Returns false, after one line on stderr naming
        the file and the reason, when a change could not be saved. Message thread, with no other
        thread using the store. */
    static bool saveAndClose();

    /** Tests only: deletes the current instance (saving its pending changes where they belong)
        and makes the next one keep its files under root: root/"home/KOV/Pendrax_KOV16x16.xml" for
        the user and root/"var/KOV/Pendrax_KOV16x16.xml" machine-wide. Message thread only, with
        no other thread using the store. */
    static void setStorageRootForTesting(const juce::File& root);

private:
    explicit AppSettings(const juce::File& storageRoot);
    ~AppSettings();

    SettingsFile* settingsFile();
    bool saveAll();
    juce::File fileFor(bool commonToAllUsers) const;

    /** Empty in production: the files then sit where JUCE's PropertiesFile puts them. */
    const juce::File storageRoot;
    // The user's file refers to the machine-wide one as its fallback, so it is declared after it
    // and destroyed first.
    std::unique_ptr<SettingsFile> commonFile;
    std::unique_ptr<SettingsFile> userFile;
    bool commonWritable = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AppSettings)
};
