#include "support/TestSettings.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace
{
// A real JUCE application installs an X error handler; a test binary must do it itself or
// the first harmless X error of a window test ends the process.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    if (std::getenv("DISPLAY") != nullptr)
        XSetErrorHandler(ignoreXError);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // No test may read or write the real settings files.
    TestSettings::useFreshStore();
    const auto result = RUN_ALL_TESTS();

    // As the program does at exit, delete the settings store, so that the leak checks report
    // only real leaks.
    TestSettings::useFreshStore();
    return result;
}
