#include "settings/SettingsDocument.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

namespace
{
const juce::String rootTag = "PROPERTIES";
const juce::String valueTag = "VALUE";
const juce::String nameAttribute = "name";
const juce::String valueAttribute = "val";

// The text around the entries, as JUCE's XmlElement writes it by default.
const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
const std::string emptyRoot = "<PROPERTIES/>\r\n";
const std::string rootStart = "<PROPERTIES>";
const std::string rootEnd = "\r\n</PROPERTIES>\r\n";
/** After a line of attributes longer than this, the next attribute starts a line of its own,
    indented past the tag name. */
constexpr size_t lineWrapLength = 60;
const std::string elementStart = "\r\n  <VALUE";
const std::string nameStart = " name=\"";
const std::string wrappedAttributeIndent = "\r\n        ";
const std::string valStart = " val=\"";
const std::string elementEnd = "\"/>";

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

/** Whether XML 1.0 allows c in a document, as itself or as a character reference. */
bool xmlAllows(juce::uint32 c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

/** The characters that JUCE's XML writer copies as they are; it writes every other one as an
    entity or a decimal character reference. */
bool writtenAsItIs(juce::uint32 c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && c < 128 && std::strchr(" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr);
}

/** Appends text as an attribute value. */
void appendEscaped(std::string& out, const juce::String& text)
{
    for (auto p = text.getCharPointer();;)
    {
        const auto c = (juce::uint32) p.getAndAdvance();

        if (c == 0)
            return;

        if (writtenAsItIs(c))
        {
            out += (char) c;
            continue;
        }

        switch (c)
        {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '<':
                out += "&lt;";
                break;
            default:
                out += "&#" + std::to_string(xmlAllows(c) ? c : 0xFFFD) + ";";
                break;
        }
    }
}

void appendEntry(std::string& out, const SettingsDocument::Entry& entry)
{
    out += elementStart;
    const auto lineStart = out.size();
    out += nameStart;
    appendEscaped(out, entry.name);
    out += '"';

    if (out.size() - lineStart > lineWrapLength)
        out += wrappedAttributeIndent;

    out += valStart;
    appendEscaped(out, entry.value);
    out += elementEnd;
}
} // namespace

namespace SettingsDocument
{
std::optional<Entries> parse(const char* data, size_t size)
{
    if (size > maxSize || std::memchr(data, 0, size) != nullptr)
        return std::nullopt;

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

    Entries entries;
    std::unordered_map<juce::String, size_t> positions;

    for (auto* e : root->getChildWithTagNameIterator(valueTag))
    {
        auto name = e->getStringAttribute(nameAttribute);

        if (name.isEmpty())
            continue;

        auto value = e->getFirstChildElement() != nullptr
                         ? e->getFirstChildElement()->toString(
                               juce::XmlElement::TextFormat().singleLine().withoutHeader())
                         : e->getStringAttribute(valueAttribute);
        const auto [position, isNew] = positions.emplace(name, entries.size());

        if (isNew)
            entries.push_back({ std::move(name), std::move(value) });
        else
            entries[position->second].value = std::move(value);
    }

    return entries;
}

juce::String serialise(const Entries& entries)
{
    if (entries.empty())
        return header + emptyRoot;

    std::string text = header + rootStart;

    for (const auto& entry : entries)
        appendEntry(text, entry);

    text += rootEnd;
    return juce::String::fromUTF8(text.data(), (int) text.size());
}

size_t entrySize(const Entry& entry)
{
    std::string text;
    appendEntry(text, entry);
    return text.size();
}

size_t documentSize(size_t entryBytes)
{
    return entryBytes == 0 ? header.size() + emptyRoot.size()
                           : header.size() + rootStart.size() + entryBytes + rootEnd.size();
}
} // namespace SettingsDocument
