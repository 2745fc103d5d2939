#pragma once

#include <juce_core/juce_core.h>

/** A service as DNS-SD announces it: its type ("_osc._udp"), the instance name people see
    ("KOV on studio"), the port, and the strings of its TXT record ("key=value"), in order. */
struct ZeroconfService
{
    juce::String type;
    juce::String name;
    int port = 0;
    juce::StringArray txt;
};
