#pragma once

#include <juce_core/juce_core.h>

/** kov --headless: the core without any window, on the message loop of juce_events alone, with
    no display and nothing of the GUI initialised. It reads the same settings as the windowed
    program and writes them as it does, opens the remembered MIDI ports, Launchpad slots and
    its own virtual ports, connects the OSC link at start when a remote host is stored, and
    prints one line for each link as it comes up or fails (LinkLines). SIGTERM, SIGINT and
    SIGHUP end it with the settings saved; --trace prints the Monitor's lines.

    One runs per user and HOME: a second start says so and ends with status 0, and so does a
    start while the windowed program runs on the display named by DISPLAY; the windowed
    program in turn does not start while this one runs (see Main.cpp). The two would share the
    settings file, the MIDI devices, the program's virtual ports and the OSC local port. */
namespace HeadlessRunner
{
/** Runs until a quit signal; the exit status (1 where a settings change could not be saved).
    arguments are the command line's, without the program's name. */
int run(const juce::StringArray& arguments);
} // namespace HeadlessRunner
