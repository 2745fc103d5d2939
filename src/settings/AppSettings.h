#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The process-wide settings store: one XML properties file under the folder "KOV".

    The base class always opens its files at Options::getDefaultFile(), so this class opens the
    per-user and the machine-wide file itself and hides the base's accessors for them
    (getCommonSettings, getUserSettings, saveIfNeeded) with versions that behave the same way on
    its own files. Call them on AppSettings, never through an ApplicationProperties reference.
    All reads and writes of the files belong on the message thread; only getInstance() is
    thread-safe. */
class AppSettings : public juce::ApplicationProperties
{
public:
    /** The process-wide instance, created on the first call and never deleted. Safe from any
        thread: the published pointer is read without locking, creation happens under one
        process-wide lock. A call made while the instance is being constructed gets nullptr. */
    static AppSettings* getInstance();

    /** The settings file every caller uses: getInstance()->getCommonSettings(true), or nullptr
        when there is no instance. */
    static juce::PropertiesFile* getSettingsFile();

    /** The text stored under key in the settings file, or fallback when the key is absent or
        there is no settings file. */
    static juce::String readValue(const juce::String& key, const juce::String& fallback = {});

    /** Stores value under key in the settings file; does nothing when there is none. */
    static void writeValue(const juce::String& key, const juce::String& value);

    /** The machine-wide file; with returnUserPropsIfReadOnly, the user's file instead when the
        machine-wide file cannot be written. The first call opens both files; the first call with
        true tests writability once for the whole run by saving the machine-wide file as it
        stands. The user's file falls back to the machine-wide file for keys it lacks.
        Returns nullptr only if the files cannot be opened at all. */
    juce::PropertiesFile* getCommonSettings(bool returnUserPropsIfReadOnly);

    /** The per-user file, opening both files on the first call. */
    juce::PropertiesFile* getUserSettings();

    /** Writes whichever file has a change still waiting for its delayed save; returns false if a
        write failed. */
    bool saveIfNeeded();

    /** Writes any change still waiting for its delayed save; meant for application exit. */
    void flush();

    /** Tests only: deletes the current instance (saving its pending changes where they belong)
        and makes the next one keep its files under root: root/"home/KOV/Pendrax_KOV16x16.xml" for
        the user and root/"var/KOV/Pendrax_KOV16x16.xml" machine-wide. Message thread only, with
        no other thread using the store. */
    static void setStorageRootForTesting(const juce::File& root);

private:
    explicit AppSettings(const juce::File& storageRoot);
    ~AppSettings();

    void openFiles();
    juce::File fileFor(bool commonToAllUsers) const;

    juce::PropertiesFile::Options options;
    /** Empty in production: the files then sit where Options::getDefaultFile() puts them. */
    const juce::File storageRoot;
    // The user's file refers to the machine-wide one as its fallback, so it is declared after it
    // and destroyed first.
    std::unique_ptr<juce::PropertiesFile> commonFile;
    std::unique_ptr<juce::PropertiesFile> userFile;

    enum class Writability
    {
        untested,
        writable,
        readOnly
    };
    Writability commonWritability = Writability::untested;
};
