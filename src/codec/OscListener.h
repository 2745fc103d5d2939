#pragma once

#include <cstdint>

struct OscParsedMessage;

/** Receives the messages that OscCodec::parsePacket dispatches through a search tree.
    Listeners are owned elsewhere and never deleted through this interface. */
class OscListener
{
public:
    /** Called on the parsing thread, once per matching search-tree entry, before parsePacket
        returns. The message refers into the packet and the search tree and is valid only
        during this call; methodValue is the OR of the method values along the matched path. */
    virtual void oscMessageReceived(const OscParsedMessage& message, uint32_t methodValue) = 0;

protected:
    ~OscListener() = default;
};
