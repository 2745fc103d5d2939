#pragma once

#include <juce_core/juce_core.h>

/** Whole-file replacement that a crash or a kill at any moment leaves either the old or the new
    file complete. Any thread; neither function retries or sleeps. */
namespace AtomicFile
{
/** Writes text (UTF-8) to a new temporary file beside target, named as JUCE's TemporaryFile
    names it (target's name + "_temp" + hex digits + target's extension), flushes it to the disk,
    renames it over target and syncs the folder. Creates the folder when missing; the new file
    keeps the old one's permission bits. On failure target is as it was, the temporary file is
    gone, and the result holds the system's reason ("Read-only file system"). */
juce::Result replace(const juce::File& target, const juce::String& text);

/** Deletes the temporary files that an interrupted replace(target) left in target's folder, and
    nothing else; what cannot be deleted stays, silently. */
void removeLeftovers(const juce::File& target);
} // namespace AtomicFile
