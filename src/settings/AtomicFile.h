#pragma once

#include <juce_core/juce_core.h>

/** Whole-file replacement that a crash or a kill at any moment leaves either the old or the new
    file complete. Any thread; neither function retries or sleeps. */
namespace AtomicFile
{
/** Writes text (UTF-8) to a new temporary file beside target, named as JUCE's TemporaryFile
    names it (target's name + "_temp" + hex digits + target's extension), syncs it to the disk,
    renames it over target and syncs the folder. Creates the folder when missing; the new file
    keeps the old one's permission bits. On failure target is as it was, the temporary file is
    gone, and the result holds the system's reason ("Read-only file system"); only when the
    folder's sync fails is the new file in place, with that failure reported all the same. */
juce::Result replace(const juce::File& target, const juce::String& text);

/** The call that replace() makes to sync an open file or folder to the disk: fsync. */
using SyncCall = int (*)(int fd);

/** Tests only: makes replace() call sync in place of fsync; nullptr puts fsync back. Call it
    while no replace() runs. */
void setSyncForTesting(SyncCall sync);

/** Deletes the temporary files that an interrupted replace(target) left in target's folder, and
    nothing else; what cannot be deleted stays, silently. */
void removeLeftovers(const juce::File& target);
} // namespace AtomicFile
