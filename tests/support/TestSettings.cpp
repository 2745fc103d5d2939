/*
 * Gives each caller a fresh temporary folder as settings storage and deletes all those folders
 * when the process ends.
 */
#include "support/TestSettings.h"

#include "settings/AppSettings.h"

#include <cstdlib>

namespace
{
juce::Array<juce::File>& rootsToRemove()
{
    static juce::Array<juce::File> roots;
    return roots;
}

void removeRoots()
{
    for (auto& root : rootsToRemove())
        root.deleteRecursively();
}
} // namespace

namespace TestSettings
{
juce::File useFreshStore()
{
    // A unique name: test processes run in parallel and must never share a store.
    auto root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                    .getChildFile("kov_settings_test_" + juce::Uuid().toString());
    root.createDirectory();

    // Only the first folder registers the handler. The call to rootsToRemove() has already
    // constructed the static array, so at exit the handler runs before that array is destroyed.
    if (rootsToRemove().isEmpty())
        std::atexit(removeRoots);

    rootsToRemove().add(root);
    AppSettings::setStorageRootForTesting(root);
    return root;
}

juce::File userFile(const juce::File& root)
{
    return root.getChildFile("home/KOV/Pendrax_KOV16x16.xml");
}

juce::File commonFile(const juce::File& root)
{
    return root.getChildFile("var/KOV/Pendrax_KOV16x16.xml");
}
} // namespace TestSettings
