#pragma once

#include <cstdint>

/** The deepest address the search tree is walked for; a longer match fails with
    OscCodec::statusTooManyPathParts. */
constexpr uint8_t ZEKO32_OSC_MAX_PATH_PARTS = 8;

/** The most arguments a message record holds; further type tags are ignored. */
constexpr uint8_t oscMaxArguments = 8;

/** One received message as a listener sees it. It owns nothing: the path parts are the names
    of the matched search-tree entries (not the received text) and the argument data point at
    the first byte of each argument inside the packet, still in network byte order. */
struct OscParsedMessage
{
    uint32_t timeTagSeconds;  // of the enclosing bundle; 0 for a message that came alone
    uint32_t timeTagFraction; // of the enclosing bundle; 1 (immediately) for one alone
    uint8_t numPathParts;
    const char* pathParts[ZEKO32_OSC_MAX_PATH_PARTS]; // top level first
    uint8_t numArgs;
    char argTypes[oscMaxArguments];
    const uint8_t* argData[oscMaxArguments];
};
