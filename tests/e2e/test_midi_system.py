"""What the program says about its MIDI system: none of alsa-lib's own error lines reach
stderr, and where there is no ALSA sequencer one sentence says so, once per start."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kovapp import KovApp, run_tests  # noqa: E402

NO_SEQUENCER = "KOV: no ALSA sequencer (/dev/snd/seq): MIDI ports are unavailable; OSC works."
# In the MIDI IN list, right of "<< none >>" and left of the arrow: only the longer
# "<< device scan running >>" shown before the start-up scan reaches in here.
MIDI_IN_TEXT_TAIL = (200, 42, 180, 18)


def lists_scanned(shot):
    return shot.count(MIDI_IN_TEXT_TAIL, lambda rgb: min(rgb) > 150) == 0


def alsa_speaks_only_through_the_one_sentence(args):
    """The sequencer is tried by the device layer at start, by every list of the start-up scan
    and once more by the teardown; the output is read after the exit, when all have run."""
    has_sequencer = os.path.exists("/dev/snd/seq")
    with KovApp(args.app, artifacts_dir=args.artifacts) as app:
        shot = app.wait_for_screenshot(lists_scanned, name="scanned",
                                       description="the MIDI lists filled by the start-up scan")
        print("screenshot: %s" % shot.path)
        code = app.close()
        assert code == 0, "exit status %d" % code
        lines = app.stderr().splitlines()

    raw = [line for line in lines if line.startswith("ALSA lib")]
    assert not raw, "%d raw ALSA lines on stderr, the first: %r" % (len(raw), raw[0])
    expected = 0 if has_sequencer else 1
    assert lines.count(NO_SEQUENCER) == expected, \
        "the sentence %d times on stderr, expected %d (%s sequencer); stderr: %r" \
        % (lines.count(NO_SEQUENCER), expected, "with a" if has_sequencer else "no", lines)
    print("stderr: %r" % lines)


if __name__ == "__main__":
    run_tests([alsa_speaks_only_through_the_one_sentence])
