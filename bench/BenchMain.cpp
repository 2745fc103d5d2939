#include "support/TestSettings.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace
{
// A real JUCE application installs an X error handler; without one the first harmless X
// error of a window ends the process.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    if (std::getenv("DISPLAY") != nullptr)
        XSetErrorHandler(ignoreXError);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // The benchmarks choose their MIDI ports through the settings: never the real files.
    TestSettings::useFreshStore();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
