// The JUCE settings of the fuzzers that use JUCE, included before every source they compile:
// the modules they need, no application, and every JUCE assertion a crash that the fuzzer
// reports (outside input must never trip one).
#pragma once

#include <cstdlib>

#define JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED 1
#define JUCE_MODULE_AVAILABLE_juce_core 1
#define JUCE_MODULE_AVAILABLE_juce_events 1
#define JUCE_MODULE_AVAILABLE_juce_audio_basics 1
#define JUCE_STANDALONE_APPLICATION 0
#define JUCE_USE_CURL 0
#define JUCE_WEB_BROWSER 0
#define JUCE_LOG_ASSERTIONS 1
#define JUCE_LOG_CURRENT_ASSERTION std::abort();
