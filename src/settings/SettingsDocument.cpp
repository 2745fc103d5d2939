/*
 * Turns settings text into key-value pairs and back. parse runs its checks from cheap to costly,
 * and each relies on the ones before it: size, zero bytes, UTF-8, nesting, and only then the XML
 * parser. serialise writes the same layout with values as attributes only, so a value read from a
 * child element becomes plain attribute text at the next save.
 */
#include "settings/SettingsDocument.h"

#include <algorithm>
#include <cstring>

namespace
{
const juce::String rootTag = "PROPERTIES";
const juce::String valueTag = "VALUE";
const juce::String nameAttribute = "name";
const juce::String valueAttribute = "val";

bool startsWith(const char* p, const char* end, const char* prefix)
{
    // The length is compared first so that memcmp never reads past end.
    const auto length = std::strlen(prefix);
    return (size_t) (end - p) >= length && std::memcmp(p, prefix, length) == 0;
}

/** The position after the first occurrence of terminator at or after p, or nullptr. */
const char* skipPast(const char* p, const char* end, const char* terminator)
{
    const auto length = std::strlen(terminator);
    const auto* found = std::search(p, end, terminator, terminator + length);
    return found == end ? nullptr : found + length;
}

/** Whether the markup between data and end nests elements at most maxDepth deep and holds no
    construct this program never writes. The scan only counts tags; whether they match is left
    to the parser. */
bool nestsWithinLimit(const char* p, const char* end)
{
    int depth = 0;

    while ((p = std::find(p, end, '<')) != end)
    {
        ++p;

        if (startsWith(p, end, "!--"))
        {
            // The search starts after the opening dashes, so that "<!-->" does not count as a
            // closed comment.
            if ((p = skipPast(p + 3, end, "-->")) == nullptr)
                return false;
            continue;
        }

        // Document type declarations can define entities that expand without bound.
        if (p != end && *p == '!')
            return false;

        if (p != end && *p == '?')
        {
            if ((p = skipPast(p + 1, end, "?>")) == nullptr)
                return false;
            continue;
        }

        const bool closing = p != end && *p == '/';
        char quote = 0;
        const char* tagEnd = p;

        // Finds the '>' that ends the tag, passing over any inside quotes: in <VALUE name="a>b"/>
        // the first one belongs to the name. A '<' inside quotes is passed over in the same way
        // and starts no tag.
        for (; tagEnd != end; ++tagEnd)
        {
            if (quote != 0)
                quote = *tagEnd == quote ? 0 : quote;
            else if (*tagEnd == '"' || *tagEnd == '\'')
                quote = *tagEnd;
            else if (*tagEnd == '>')
                break;
        }

        if (tagEnd == end)
            return false;

        // A self-closing tag is held to the limit but adds no level. With eight elements open, a
        // ninth is refused in either form, as 8 + 1 > 8. For "<>", tagEnd[-1] is the '<' itself,
        // so the index stays in range.
        if (closing)
            --depth;
        else if (depth + 1 > SettingsDocument::maxDepth)
            return false;
        else if (tagEnd[-1] != '/')
            ++depth;

        p = tagEnd + 1;
    }

    return true;
}
} // namespace

namespace SettingsDocument
{
std::optional<juce::StringPairArray> parse(const char* data, size_t size)
{
    // The size limit also keeps the casts to int below lossless.
    if (size > maxSize || std::memchr(data, 0, size) != nullptr)
        return std::nullopt;

    // A byte order mark is stepped over; size shrinks with it so that data + size still marks the
    // same end.
    if (startsWith(data, data + size, "\xef\xbb\xbf"))
    {
        data += 3;
        size -= 3;
    }

    if (!juce::CharPointer_UTF8::isValidString(data, (int) size) ||
        !nestsWithinLimit(data, data + size))
        return std::nullopt;

    const auto root = juce::XmlDocument::parse(juce::String::fromUTF8(data, (int) size));

    if (root == nullptr || !root->hasTagName(rootTag))
        return std::nullopt;

    // Keys are case-sensitive: "Gain" and "gain" are two entries. When a name occurs twice, the
    // later value replaces the earlier one.
    juce::StringPairArray values(false);

    for (auto* e : root->getChildWithTagNameIterator(valueTag))
    {
        const auto name = e->getStringAttribute(nameAttribute);

        if (name.isEmpty())
            continue;

        // A child element wins over a "val" attribute on the same entry.
        if (auto* element = e->getFirstChildElement())
            values.set(name, element->toString(
                                 juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        else
            values.set(name, e->getStringAttribute(valueAttribute));
    }

    return values;
}

juce::String serialise(const juce::StringPairArray& values)
{
    // With no values this yields a bare root element, which parse reads back as an empty set.
    juce::XmlElement doc(rootTag);

    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement(valueTag);
        e->setAttribute(nameAttribute, values.getAllKeys()[i]);
        e->setAttribute(valueAttribute, values.getAllValues()[i]);
    }

    return doc.toString();
}
} // namespace SettingsDocument
