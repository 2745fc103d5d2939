/*
 * Tests the text form of the settings on its own, mostly without touching a file. Entries go
 * through serialise() and back through parse(), which gives no entries at all for input it
 * refuses. The tests fix what is accepted and what is refused, what happens to characters that XML
 * cannot hold, and that the layout matches JUCE's own. They also require entrySize() and
 * documentSize() to predict the exact length of the serialised text, so the three must be changed
 * together.
 */
#include "settings/SettingsDocument.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::optional<SettingsDocument::Entries> parseText(const std::string& text)
{
    // The length is passed along with the pointer, so a zero byte is part of the input and does
    // not end it.
    return SettingsDocument::parse(text.data(), text.size());
}

/** The entries as "name=value" lines. */
juce::String listed(const SettingsDocument::Entries& entries)
{
    // Joined into one text so that a single comparison covers names, values, order and number, and
    // a failure prints readably.
    juce::StringArray lines;
    for (const auto& [name, value] : entries)
        lines.add(name + "=" + value);
    return lines.joinIntoString("\n");
}

std::string repeated(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

/** A settings document whose one value "v" is held as elements nested to depth levels in all
    (PROPERTIES and VALUE are the first two). */
std::string nestedTo(int depth)
{
    // For depth 4, inner is 2 and the value is <a><a/></a>: two levels plus PROPERTIES and VALUE.
    // Depth must be at least 3, since the innermost <a/> is written in any case.
    const int inner = depth - 2;
    return "<PROPERTIES><VALUE name=\"v\">" + repeated("<a>", inner - 1) + "<a/>" +
           repeated("</a>", inner - 1) + "</VALUE></PROPERTIES>";
}

// In the layout the program writes. Several cases below cut it short or insert bytes into it.
const std::string valid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                          "  <VALUE name=\"layout\" val=\"16x8+X\"/>\r\n</PROPERTIES>\r\n";
} // namespace

TEST(SettingsDocument, ReadsKeysInFileOrderWithCaseKeptAndTheLastOfTwoValues)
{
    const auto values = parseText("<PROPERTIES><VALUE name=\"midiIn\" val=\"Port 1\"/>"
                                  "<VALUE name=\"Layout\" val=\"a\"/><VALUE name=\"layout\" "
                                  "val=\"b\"/><VALUE val=\"nameless\"/><OTHER name=\"x\"/>"
                                  "<VALUE name=\"midiIn\" val=\"Port 2\"/></PROPERTIES>");

    ASSERT_TRUE(values.has_value());
    // The repeated midiIn keeps its first place but takes the later value. Layout and layout stay
    // apart, and the VALUE without a name and the OTHER element are left out.
    EXPECT_EQ(listed(*values), "midiIn=Port 2\nLayout=a\nlayout=b");
}

TEST(SettingsDocument, ValuesSurviveTheRoundTrip)
{
    // Beside markup characters these hold line breaks and tabs, which an XML reader may turn into
    // spaces when they stand unescaped in an attribute. They survive only if written as character
    // references.
    const juce::StringArray texts{ "",
                                   "<< none >>",
                                   "<a b=\"1\"/>",
                                   "quote \" apostrophe ' amp & lt < gt >",
                                   "line\nbreak\r\ttab",
                                   juce::String::fromUTF8(
                                       "Ger\xc3\xa4t \xe2\x86\x92 \xf0\x9f\x8e\xb9"),
                                   "  spaces kept  " };
    SettingsDocument::Entries entries;
    for (int i = 0; i < texts.size(); ++i)
        entries.push_back({ "key" + juce::String(i), texts[i] });

    const auto text = SettingsDocument::serialise(entries);
    const auto back = parseText(text.toStdString());

    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(listed(*back), listed(entries));
}

TEST(SettingsDocument, CharactersThatXmlForbidsAreWrittenAsTheReplacementCharacter)
{
    const auto replacement = juce::String::charToString(0xfffd);
    const std::vector<std::pair<const char*, juce::juce_wchar>> forbidden{
        { "U+0001", 0x1 },
        { "U+0008", 0x8 },
        { "U+000B", 0xb },
        { "U+001F", 0x1f },
        { "U+FFFE", 0xfffe },
        { "U+FFFF", 0xffff },
        { "lone high surrogate", 0xd800 },
        { "lone low surrogate", 0xdfff },
        { "beyond U+10FFFF", 0x110000 },
    };

    for (const auto& [name, c] : forbidden)
    {
        // The letters on both sides show that just the forbidden character is replaced and its
        // neighbours stay.
        const auto value = "a" + juce::String::charToString(c) + "b";
        const auto text = SettingsDocument::serialise({ { "key", value } });
        const auto back = parseText(text.toStdString());

        ASSERT_TRUE(back.has_value()) << name << "\n" << text;
        EXPECT_EQ(listed(*back), "key=a" + replacement + "b") << name;
        // A reference such as &#1; is no way out, as XML 1.0 forbids the character in that form
        // too.
        EXPECT_FALSE(text.contains("&#" + juce::String((int) c) + ";")) << name << "\n" << text;
    }
}

TEST(SettingsDocument, AnyTextIsWrittenAsADocumentThatReadsBackOfTheSizeTold)
{
    // Code points from every range that matters to XML, names included.
    const juce::juce_wchar ranges[][2] = { { 0x1, 0x7f },         { 0x80, 0x7ff },
                                           { 0xd7f0, 0xe010 },    { 0xfff0, 0xffff },
                                           { 0x10000, 0x10ffff }, { 0x110000, 0x1fffff } };
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    juce::Random random(24);
    const auto text = [&]
    {
        // Built side by side: expected is what should be read back after written has been through
        // the document.
        juce::String written, expected;
        // The end of a JUCE range is excluded, so a text has from 1 to 11 characters.
        for (int n = random.nextInt({ 1, 12 }); n > 0; --n)
        {
            // Picks the range first and the character second, so the small ranges around the
            // surrogates and U+FFFF come up as often as the huge ones.
            const auto& range = ranges[random.nextInt((int) std::size(ranges))];
            // The 1 is added because the upper end is excluded; without it the last character of a
            // range would never be drawn.
            const auto c =
                (juce::juce_wchar) random.nextInt({ (int) range[0], (int) range[1] + 1 });
            // The characters that XML 1.0 allows. The ranges above reach across these borders, for
            // example from 0xd7f0 over the surrogates to 0xe010.
            const bool allowed = c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) ||
                                 (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
            written += juce::String::charToString(c);
            expected += juce::String::charToString(allowed ? c : 0xfffd);
        }
        return std::pair{ written, expected };
    };

    for (int round = 0; round < 200; ++round)
    {
        SettingsDocument::Entries entries, expected;
        size_t entryBytes = 0;
        for (int i = 0; i < 5; ++i)
        {
            const auto [name, readName] = text();
            const auto [value, readValue] = text();
            // The leading index keeps the five names different. Random names could become equal,
            // above all after replacement, and would then be read as a single entry.
            entries.push_back({ juce::String(i) + name, value });
            expected.push_back({ juce::String(i) + readName, readValue });
            entryBytes += SettingsDocument::entrySize(entries.back());
        }

        const auto written = SettingsDocument::serialise(entries);
        const auto back = parseText(written.toStdString());

        ASSERT_TRUE(back.has_value()) << "round " << round << "\n" << written;
        EXPECT_EQ(listed(*back), listed(expected)) << "round " << round;
        // The size must hold for the text as written, after escaping and replacement, not for the
        // raw entries.
        EXPECT_EQ(SettingsDocument::documentSize(entryBytes), (size_t) written.getNumBytesAsUTF8())
            << "round " << round;
    }
}

TEST(SettingsDocument, TheSizeOfADocumentIsTheSumOfItsEntries)
{
    const SettingsDocument::Entries none;
    // The 52 and 53 letters sit on both sides of the point where a line is wrapped. The name
    // attribute adds 8 characters, being a space, name=, and two quotes, so it takes 60 in the
    // first case and 61 in the second, where the value moves to a new line and the size grows by
    // the break and indentation.
    const SettingsDocument::Entries some{
        { "layout", "16x8+X" },
        { juce::String::repeatedString("n", 52), "name of the longest line that is not wrapped" },
        { juce::String::repeatedString("n", 53), "wrapped" },
        { "escaped", "\"<&>\n\t" + juce::String::charToString(0xffff) },
        { juce::String::fromUTF8("Ger\xc3\xa4t"), juce::String::fromUTF8("\xf0\x9f\x8e\xb9") },
    };

    // With no entries the sum is 0, but the document still has a size. Its root is then a single
    // self-closing tag, so that size is not simply the frame of a filled document.
    for (const auto* entries : { &none, &some })
    {
        size_t entryBytes = 0;
        for (const auto& entry : *entries)
            entryBytes += SettingsDocument::entrySize(entry);

        EXPECT_EQ(SettingsDocument::documentSize(entryBytes),
                  (size_t) SettingsDocument::serialise(*entries).getNumBytesAsUTF8())
            << entries->size() << " entries";
    }
}

TEST(SettingsDocument, WritesTheBytesThatJucePropertiesFileWrites)
{
    const auto file = juce::File::createTempFile(".xml");
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    const SettingsDocument::Entries entries{
        { "layout", "16x8+X" },
        { "midiIn", "<< none >>" },
        { "oscRemoteHost", "a&b \"c\"" },
        { "text", juce::String::fromUTF8("Ger\xc3\xa4t\ttab\r\nline \xf0\x9f\x8e\xb9 {'\\'}") },
        // An attribute after a line of more than 60 characters goes on a line of its own.
        { juce::String::repeatedString("n", 52), "not wrapped" },
        { juce::String::repeatedString("n", 53), "wrapped" },
    };
    {
        // The braces end the life of the PropertiesFile before its output is read. JUCE does the
        // writing here, so the comparison does not rest on a copy of its format kept in this test.
        juce::PropertiesFile juceFile(file, options);
        for (const auto& [name, value] : entries)
            juceFile.setValue(name, value);
        ASSERT_TRUE(juceFile.save());
    }

    EXPECT_EQ(SettingsDocument::serialise(entries), file.loadFileAsString());
    // The empty document is compared separately, because its root element has no children and is
    // written differently.
    EXPECT_EQ(SettingsDocument::serialise({}), juce::XmlElement("PROPERTIES").toString());
    file.deleteFile();
}

TEST(SettingsDocument, ReadsValuesThatOlderVersionsStoredAsElements)
{
    // The value has no val attribute. Its child element is turned back into text on one line,
    // without an XML declaration.
    const auto values = parseText("<PROPERTIES><VALUE name=\"v\"><a b=\"1\"><c/></a></VALUE>"
                                  "</PROPERTIES>");

    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(listed(*values), "v=<a b=\"1\"><c/></a>");
}

TEST(SettingsDocument, AcceptsWhatAnEditorMayAdd)
{
    // Markup inside a comment or quotes must not count as tags: the <a><b> opens no level, and the
    // /> in the attribute does not end its element. The last case shows that maxDepth itself is
    // still allowed.
    const std::vector<std::pair<const char*, std::string>> cases{
        { "byte order mark", "\xef\xbb\xbf" + valid },
        { "comment with markup", "<!-- <a><b> -->" + valid },
        { "markup characters in quotes",
          "<PROPERTIES><VALUE name=\"v\" val='a/>b'/></PROPERTIES>" },
        { "deepest allowed nesting", nestedTo(SettingsDocument::maxDepth) },
    };

    for (const auto& [name, text] : cases)
        EXPECT_TRUE(parseText(text).has_value()) << name;
}

TEST(SettingsDocument, RefusesWhatThisProgramNeverWrites)
{
    std::string binary;
    // As 37 is odd, 256 steps in a row give each byte value once: 0, 37, 74 and so on. The 1024
    // bytes thus hold all values four times, zero included.
    for (int i = 0; i < 1024; ++i)
        binary += (char) (i * 37 % 256);

    // The value alone has maxSize bytes, so the markup around it takes the document past the
    // limit.
    const std::string oversize = "<PROPERTIES><VALUE name=\"v\" val=\"" +
                                 std::string(SettingsDocument::maxSize, 'x') + "\"/></PROPERTIES>";

    // Some entries depend on exact positions. The cut at "val=" plus 6 ends just after val="1,
    // inside the quotes, and the zero byte goes in after the tenth character, within the XML
    // declaration. The UTF-16 text needs its length of 6 because of its zeros. In the nested case
    // with quotes, each "/>" belongs to an attribute, so a depth count that took it for a closing
    // tag would let the document through.
    const std::vector<std::pair<const char*, std::string>> cases{
        { "empty", "" },
        { "not XML", "layout=16x8+X\n" },
        { "truncated", valid.substr(0, valid.size() / 2) },
        { "truncated inside a tag", valid.substr(0, valid.find("val=") + 6) },
        { "other root element", "<SETTINGS><VALUE name=\"layout\" val=\"16x8+X\"/></SETTINGS>" },
        { "binary", binary },
        { "zero byte", valid.substr(0, 10) + '\0' + valid.substr(10) },
        { "not UTF-8", "<PROPERTIES><VALUE name=\"v\" val=\"\xff\xfe\"/></PROPERTIES>" },
        { "UTF-16", std::string("\xff\xfe<\0P\0", 6) },
        { "document type", "<!DOCTYPE p [<!ENTITY e \"x\">]><PROPERTIES/>" },
        { "unterminated comment", "<PROPERTIES/><!-- " },
        { "one level too deep", nestedTo(SettingsDocument::maxDepth + 1) },
        { "one level too deep, tags ending in quotes",
          juce::String(nestedTo(SettingsDocument::maxDepth + 1))
              .replace("<a>", "<a x=\"/>\">")
              .toStdString() },
        { "30 000 levels",
          "<PROPERTIES>" + repeated("<a>", 30000) + repeated("</a>", 30000) + "</PROPERTIES>" },
        { "30 000 open tags", repeated("<a>", 30000) },
        { "over 1 MiB", oversize },
    };

    // The name of the case is printed on failure, as the inputs themselves may be binary or over 1
    // MiB long.
    for (const auto& [name, text] : cases)
        EXPECT_FALSE(parseText(text).has_value()) << name;
}
