#pragma once

#include "core/KovCore.h"
#include "support/ForwardingMidiDevices.h"

#include <memory>

/** The core of the windowed program on a test's devices, which must outlive it. */
inline std::unique_ptr<KovCore> coreOn(MidiDevices& devices)
{
    return std::make_unique<KovCore>(std::make_unique<ForwardingMidiDevices>(devices),
                                     KovCore::OscAtStart::whenConnectedAtQuit);
}
