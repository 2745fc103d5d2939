// The floor for the idle-CPU benchmark: a JUCE application with one empty DocumentWindow of
// the main window's size, shown the same way, doing nothing.

#include "floor/FloorWindowApplication.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class EmptyContent : public juce::Component
{
public:
    static inline const juce::String title{ "Empty window" };

    EmptyContent() { setSize(852, 808); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xffd0d0d0)); }
};
} // namespace

START_JUCE_APPLICATION(FloorWindowApplication<EmptyContent>)
