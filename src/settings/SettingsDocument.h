#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <vector>

/** The text of a settings file: JUCE's XML properties layout, a root element "PROPERTIES" with
    one "VALUE" element per key (attributes "name" and "val"). Pure functions, any thread; each
    takes time in proportion to the size of the document. */
namespace SettingsDocument
{
/** A settings file is never larger than this. */
constexpr size_t maxSize = 1 << 20;
/** The deepest element nesting a settings file may have: PROPERTIES, VALUE, and a few levels
    for values that older versions stored as XML elements. */
constexpr int maxDepth = 8;

/** One key and its text. */
struct Entry
{
    juce::String name;
    juce::String value;
};

using Entries = std::vector<Entry>;

/** The keys and values of a settings document, each key once, in the order of its first
    element, with the value of its last; nullopt when data is not one. Before JUCE's XML parser
    sees the text, a cheap scan refuses what this program never writes: more than maxSize bytes,
    a zero byte, text that is not UTF-8, a document type declaration, elements nested deeper
    than maxDepth (the parser recurses once per level, so a deep file would overflow the stack).
    A value held as a child element, as older versions stored values that looked like XML, reads
    as that element's text on one line. */
std::optional<Entries> parse(const char* data, size_t size);

/** The document holding entries, in their order, byte for byte as JUCE's PropertiesFile writes
    plain text values; every value is stored as an attribute, whatever it looks like. A character
    that XML 1.0 does not allow (a control character other than tab, line feed and carriage
    return, a lone surrogate, U+FFFE, U+FFFF) is written as U+FFFD, so that every document
    written here is one that parse() reads, of the size documentSize() tells. */
juce::String serialise(const Entries& entries);

/** How many bytes serialise() spends on entry. */
size_t entrySize(const Entry& entry);

/** How many bytes serialise() writes for a document whose entries' entrySize() add up to
    entryBytes. */
size_t documentSize(size_t entryBytes);
} // namespace SettingsDocument
