/*
 * Watches the ALSA sequencer for a port that a peer opens, renames and removes, waiting on the
 * message loop for each event in turn. It is built only on Linux with ALSA.
 */
#include "midi/AlsaAnnounceWatcher.h"

#if JUCE_LINUX && JUCE_ALSA

#include "support/AlsaPeerPort.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(AlsaAnnounceWatcher, APortThatStartsChangesOrExitsWakesTheMessageLoop)
{
    using Kind = AlsaAnnounceWatcher::PortEvent::Kind;
    std::vector<AlsaAnnounceWatcher::PortEvent> events;
    int openError = 0;
    const auto watcher = AlsaAnnounceWatcher::open(
        "KOV test watcher",
        [&](const std::vector<AlsaAnnounceWatcher::PortEvent>& told)
        { events.insert(events.end(), told.begin(), told.end()); },
        openError);
    if (watcher == nullptr)
    {
        // Only a negative error counts as a missing sequencer and permits the skip; a null watcher
        // without one is a failure.
        ASSERT_LT(openError, 0) << "the sequencer opened but its announce port was refused";
        GTEST_SKIP() << "no ALSA sequencer to watch (/dev/snd/seq): " << snd_strerror(openError);
    }

    // Created after the watcher, so that its start is announced while someone listens.
    AlsaPeerPort peer("watched");
    ASSERT_TRUE(peer.isOpen());
    const auto told = [&](Kind kind)
    {
        // Matches client and port because other programs' ports can appear in the same stream.
        return std::any_of(events.begin(), events.end(),
                           [&](const auto& event) {
                               return event.kind == kind && event.client == peer.client &&
                                      event.port == peer.port;
                           });
    };
    EXPECT_TRUE(pumpUntil([&] { return told(Kind::started); }));
    peer.rename("renamed");
    EXPECT_TRUE(pumpUntil([&] { return told(Kind::changed); }));
    peer.remove();
    EXPECT_TRUE(pumpUntil([&] { return told(Kind::exited); }));
}

#endif
