#pragma once

#include <juce_core/juce_core.h>

/** Keeps every test away from the real settings files. */
namespace TestSettings
{
/** Creates a new empty temporary folder (removed at process exit), points AppSettings at it
    with setStorageRootForTesting (discarding the current instance) and returns it. */
juce::File useFreshStore();

/** Where the store keeps the user's file under root. */
juce::File userFile(const juce::File& root);

/** Where the store keeps the machine-wide file under root. */
juce::File commonFile(const juce::File& root);
} // namespace TestSettings
