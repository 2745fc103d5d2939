#include "support/TestSettings.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>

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

#if JUCE_LOG_ASSERTIONS
/** The Debug build logs every JUCE assertion; here each one fails the test that trips it, on
    whatever thread it fires. Other log lines go to stderr as usual. */
class FailOnAssertion : public juce::Logger
{
    void logMessage(const juce::String& message) override
    {
        if (message.startsWith("JUCE Assertion failure"))
            ADD_FAILURE() << message;
        else
            std::cerr << message << std::endl;
    }
};
#endif
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    if (std::getenv("DISPLAY") != nullptr)
        XSetErrorHandler(ignoreXError);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
#if JUCE_LOG_ASSERTIONS
    FailOnAssertion failOnAssertion;
    juce::Logger::setCurrentLogger(&failOnAssertion);
#endif
    // No test may read or write the real settings files.
    TestSettings::useFreshStore();
    const auto result = RUN_ALL_TESTS();
#if JUCE_LOG_ASSERTIONS
    juce::Logger::setCurrentLogger(nullptr);
#endif

    // As the program does at exit, delete the settings store, so that the leak checks report
    // only real leaks.
    TestSettings::useFreshStore();
    return result;
}
