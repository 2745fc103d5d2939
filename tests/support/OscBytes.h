#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

/** Building OSC datagrams byte by byte in tests. */
namespace OscBytes
{
using Bytes = std::vector<uint8_t>;

/** The bytes of s, zero bytes included (build padded texts with std::string(literal, size)). */
inline Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
} // namespace OscBytes
