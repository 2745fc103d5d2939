#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

/** The text of a settings file: JUCE's XML properties layout, a root element "PROPERTIES" with
    one "VALUE" element per key (attributes "name" and "val"). Pure functions, any thread. */
namespace SettingsDocument
{
/** A settings file is never larger than this. */
constexpr size_t maxSize = 1 << 20;
/** The deepest element nesting a settings file may have: PROPERTIES, VALUE, and a few levels
    for values that older versions stored as XML elements. */
constexpr int maxDepth = 8;

/** The keys and values of a settings document, in document order; nullopt when data is not one.
    Before JUCE's XML parser sees the text, a cheap scan refuses what this program never writes:
    more than maxSize bytes, a zero byte, text that is not UTF-8, a document type declaration,
    elements nested deeper than maxDepth (the parser recurses once per level, so a deep file
    would overflow the stack). A value held as a child element, as older versions stored values
    that looked like XML, reads as that element's text on one line. */
std::optional<juce::StringPairArray> parse(const char* data, size_t size);

/** The document holding values, byte for byte as JUCE's PropertiesFile writes plain text values;
    every value is stored as an attribute, whatever it looks like. */
juce::String serialise(const juce::StringPairArray& values);
} // namespace SettingsDocument
