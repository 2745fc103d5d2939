#include "settings/AppSettings.h"

#include <atomic>

namespace
{
struct InstanceRegistry
{
    std::atomic<AppSettings*> instance{ nullptr };
    juce::CriticalSection creationLock;
    // Both guarded by creationLock.
    bool constructing = false;
    juce::File storageRoot;
};

InstanceRegistry& registry()
{
    static InstanceRegistry r;
    return r;
}
} // namespace

AppSettings::AppSettings(const juce::File& root)
    : storageRoot(root)
{
    options.applicationName = "Pendrax_KOV16x16";
    options.filenameSuffix = ".xml";
    options.folderName = "KOV";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.millisecondsBeforeSaving = 1000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    setStorageParameters(options);
}

AppSettings::~AppSettings() = default;

AppSettings* AppSettings::getInstance()
{
    auto& r = registry();

    if (auto* existing = r.instance.load(std::memory_order_acquire))
        return existing;

    const juce::ScopedLock lock(r.creationLock);

    if (auto* existing = r.instance.load(std::memory_order_relaxed))
        return existing;

    // The lock is re-entrant: this is the constructor calling back on its own thread.
    if (r.constructing)
        return nullptr;

    r.constructing = true;
    auto* created = new AppSettings(r.storageRoot);
    r.constructing = false;
    r.instance.store(created, std::memory_order_release);
    return created;
}

juce::PropertiesFile* AppSettings::getSettingsFile()
{
    auto* settings = getInstance();
    return settings != nullptr ? settings->getCommonSettings(true) : nullptr;
}

juce::String AppSettings::readValue(const juce::String& key, const juce::String& fallback)
{
    auto* settings = getSettingsFile();
    return settings != nullptr ? settings->getValue(key, fallback) : fallback;
}

void AppSettings::writeValue(const juce::String& key, const juce::String& value)
{
    if (auto* settings = getSettingsFile())
        settings->setValue(key, value);
}

juce::PropertiesFile* AppSettings::getCommonSettings(bool returnUserPropsIfReadOnly)
{
    if (commonFile == nullptr)
        openFiles();

    if (commonFile == nullptr)
        return nullptr;

    if (returnUserPropsIfReadOnly)
    {
        if (commonWritability == Writability::untested)
            commonWritability = commonFile->save() ? Writability::writable : Writability::readOnly;

        if (commonWritability == Writability::readOnly)
            return userFile.get();
    }

    return commonFile.get();
}

juce::PropertiesFile* AppSettings::getUserSettings()
{
    if (userFile == nullptr)
        openFiles();

    return userFile.get();
}

bool AppSettings::saveIfNeeded()
{
    return (userFile == nullptr || userFile->saveIfNeeded()) &&
           (commonFile == nullptr || commonFile->saveIfNeeded());
}

void AppSettings::flush()
{
    saveIfNeeded();
}

void AppSettings::setStorageRootForTesting(const juce::File& root)
{
    auto& r = registry();
    const juce::ScopedLock lock(r.creationLock);
    delete r.instance.exchange(nullptr, std::memory_order_acq_rel);
    r.storageRoot = root;
}

void AppSettings::openFiles()
{
    if (options.applicationName.isEmpty())
        return;

    auto o = options;

    if (userFile == nullptr)
    {
        o.commonToAllUsers = false;
        userFile = std::make_unique<juce::PropertiesFile>(fileFor(false), o);
    }

    if (commonFile == nullptr)
    {
        o.commonToAllUsers = true;
        commonFile = std::make_unique<juce::PropertiesFile>(fileFor(true), o);
    }

    userFile->setFallbackPropertySet(commonFile.get());
}

juce::File AppSettings::fileFor(bool commonToAllUsers) const
{
    auto o = options;
    o.commonToAllUsers = commonToAllUsers;

    if (storageRoot == juce::File())
        return o.getDefaultFile();

    return storageRoot.getChildFile(commonToAllUsers ? "var" : "home")
        .getChildFile(o.folderName)
        .getChildFile(o.applicationName)
        .withFileExtension(o.filenameSuffix);
}
