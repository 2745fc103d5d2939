#pragma once

#include "codec/OscParsedMessage.h"
#include "codec/OscSearchNode.h"

#include <cstdint>
#include <string_view>
#include <vector>

/** Reading and writing the subset of OSC 1.0 that the OSC link uses. Plain C++ without JUCE;
    no state between calls, nothing printed. Every 32-bit word on the wire is big-endian and
    strings and blobs are padded with zero bytes to a multiple of four. */
namespace OscCodec
{
constexpr int statusOk = 0;
constexpr int statusInvalidPacket = -1;    // bundle under 16 bytes, element past the end
constexpr int statusInvalidElement = -2;   // address, type tag string or an argument
constexpr int statusUnsupported = -3;      // message begins with ','
constexpr int statusTooManyPathParts = -4; // address deeper than ZEKO32_OSC_MAX_PATH_PARTS

/** Why a packet was rejected, in the fixed words that the link prints after "[OSC] "; null for
    statusOk and for values that are no status. */
const char* statusCause(int status);

/** The value of the four bytes at bytes, most significant first. */
uint32_t readWord(const uint8_t* bytes);

/** Writes the four bytes of value at buffer, most significant first; returns buffer + 4. */
uint8_t* writeWord(uint8_t* buffer, uint32_t value);

/** The four bytes of value, most significant first (an 'm' or 'i' argument). */
std::vector<uint8_t> putWord(uint32_t value);

/** The UTF-8 text, then one to four zero bytes up to a multiple of four. */
std::vector<uint8_t> putString(std::string_view text);

/** The size word, the size bytes of data, then zero to three zero bytes up to a multiple of
    four. */
std::vector<uint8_t> putBlob(uint32_t size, const uint8_t* data);

/** Checks one datagram, a bundle or a single message, and dispatches each message through the
    search tree whose top level is table. Returns statusOk or the first failure; messages of a
    bundle before a failing element have been dispatched by then. Allocates nothing and reads
    no byte outside [packet, packet + length). */
int parsePacket(const uint8_t* packet, uint32_t length, const OscSearchNode* table);

/** Checks the message in [bytes, bytes + length), fills record's path parts and arguments and
    dispatches it; record's time tag is left as the caller set it. Inner step of parsePacket. */
int parseMessage(const uint8_t* bytes, uint32_t length, const OscSearchNode* table,
                 OscParsedMessage& record);

/** Matches the zero-terminated address path (after a '/') level by level against table and
    calls the listener of every matching entry. Returns statusOk, or statusTooManyPathParts
    when a match would need a level beyond ZEKO32_OSC_MAX_PATH_PARTS. Inner step of
    parsePacket. */
int searchPath(const char* path, OscParsedMessage& record, uint32_t parentValue,
               const OscSearchNode* table);
} // namespace OscCodec
