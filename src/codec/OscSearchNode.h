#pragma once

#include <cstdint>

class OscListener;

/** One entry of a search-tree table; a table ends with an entry whose name is null. The
    caller owns the tables and may build them afresh for every packet. */
struct OscSearchNode
{
    const char* name;             // one address part, without '/', never empty
    const OscSearchNode* subtree; // the next address level, or null
    OscListener* listener;        // takes messages that end at or pass through here, or null
    uint32_t methodValue;         // ORed along the matched path and handed to the listener
};
