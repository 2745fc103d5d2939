/*
 * Creates, hands out and ends the one settings store, and decides which of its two files is in
 * use. getInstance builds the store; settingsFile opens both files when first asked and settles
 * the choice for the store's life. saveAndClose withdraws the pointer, saves and deletes, and
 * leaves closed set, so that later reads give their fallback and later writes do nothing until
 * setStorageRootForTesting clears it.
 */
#include "settings/AppSettings.h"

#include "settings/AtomicFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace
{
struct InstanceRegistry
{
    std::atomic<AppSettings*> instance{ nullptr };
    juce::CriticalSection creationLock;
    // All three guarded by creationLock.
    bool constructing = false;
    bool closed = false;
    juce::File storageRoot;
};

InstanceRegistry& registry()
{
    // Made on the first call, so it is ready however early getInstance is used.
    static InstanceRegistry r;
    return r;
}
} // namespace

AppSettings::AppSettings(const juce::File& root)
    : storageRoot(root)
{
}

AppSettings::~AppSettings() = default;

AppSettings* AppSettings::getInstance()
{
    auto& r = registry();

    // Acquire pairs with the release store below: a thread that sees the pointer also sees the
    // finished object.
    if (auto* existing = r.instance.load(std::memory_order_acquire))
        return existing;

    const juce::ScopedLock lock(r.creationLock);

    // Another thread may have created the store while this one waited. The lock already orders
    // this load, so relaxed is enough.
    if (auto* existing = r.instance.load(std::memory_order_relaxed))
        return existing;

    // The lock is re-entrant: this is the constructor calling back on its own thread.
    if (r.constructing || r.closed)
        return nullptr;

    r.constructing = true;
    auto* created = new AppSettings(r.storageRoot);
    r.constructing = false;
    r.instance.store(created, std::memory_order_release);
    return created;
}

SettingsFile* AppSettings::getSettingsFile()
{
    auto* settings = getInstance();
    return settings != nullptr ? settings->settingsFile() : nullptr;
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

bool AppSettings::saveAndClose()
{
    auto& r = registry();
    const juce::ScopedLock lock(r.creationLock);
    // Set before saving, so a getInstance call made during saveAll gets nullptr instead of a
    // second store.
    r.closed = true;
    auto* closing = r.instance.exchange(nullptr, std::memory_order_acq_rel);
    const bool saved = closing == nullptr || closing->saveAll();
    delete closing;
    return saved;
}

void AppSettings::setStorageRootForTesting(const juce::File& root)
{
    // Comes first because the current store still saves under its own copy of the old root.
    saveAndClose();
    auto& r = registry();
    const juce::ScopedLock lock(r.creationLock);
    r.closed = false;
    r.storageRoot = root;
}

SettingsFile* AppSettings::settingsFile()
{
    // Both files are made together, so a null commonFile means that neither is open.
    if (commonFile == nullptr)
    {
        const auto common = fileFor(true);
        const auto user = fileFor(false);
        AtomicFile::removeLeftovers(common);
        AtomicFile::removeLeftovers(user);
        commonFile = std::make_unique<SettingsFile>(common);
        userFile = std::make_unique<SettingsFile>(user);
        userFile->setFallback(commonFile.get());
        commonWritable = commonFile->trySave();
    }

    return commonWritable ? commonFile.get() : userFile.get();
}

bool AppSettings::saveAll()
{
    if (commonFile == nullptr)
        return true;

    // Both, even when the first fails: each says on its own what it lost.
    const bool userSaved = userFile->saveAtExit();
    // The save stands left of && so that a failed user save cannot skip it.
    return commonFile->saveAtExit() && userSaved;
}

juce::File AppSettings::fileFor(bool commonToAllUsers) const
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Pendrax_KOV16x16";
    options.filenameSuffix = ".xml";
    options.folderName = "KOV";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = commonToAllUsers;

    if (storageRoot == juce::File())
        return options.getDefaultFile();

    return storageRoot.getChildFile(commonToAllUsers ? "var" : "home")
        .getChildFile(options.folderName)
        .getChildFile(options.applicationName)
        .withFileExtension(options.filenameSuffix);
}
