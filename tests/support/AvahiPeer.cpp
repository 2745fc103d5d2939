/*
 * Drives the avahi command-line tools as child processes, giving tests a service-discovery peer
 * that runs outside their own process. Queries and control actions go through run(), which returns
 * only when the tool has ended or been killed, and browse() turns the tool's semicolon-separated
 * output into records that find() searches. Publisher instead leaves its process running until
 * end() or destruction. The control script and the host addresses come from environment variables.
 */
#include "support/AvahiPeer.h"

#include "support/MessagePump.h"

#include <cstdlib>
#include <optional>

namespace AvahiPeer
{
namespace
{
constexpr int toolTimeoutMs = 10000;

/** Runs args to the end, pumping the message loop meanwhile; its output, or nothing when it
    failed or timed out. */
std::optional<juce::String> run(const juce::StringArray& args)
{
    juce::ChildProcess process;
    if (!process.start(args, juce::ChildProcess::wantStdOut))
        return std::nullopt;
    if (!pumpUntil([&] { return !process.isRunning(); }, toolTimeoutMs))
    {
        process.kill();
        return std::nullopt;
    }
    auto output = process.readAllProcessOutput();
    if (process.getExitCode() != 0)
        return std::nullopt;
    return output;
}

/** avahi-browse --parsable writes some characters of a name as \DDD (decimal). */
juce::String unescape(const juce::String& text)
{
    // Bytes are collected first and decoded as UTF-8 at the end, because one character can span
    // several escapes: \195\169 is a single é.
    juce::MemoryOutputStream out;
    const char* c = text.toRawUTF8();
    while (*c != 0)
    {
        if (c[0] == '\\' && juce::CharacterFunctions::isDigit(c[1]) &&
            juce::CharacterFunctions::isDigit(c[2]) && juce::CharacterFunctions::isDigit(c[3]))
        {
            // For \032 this gives 0 * 100 + 3 * 10 + 2 = 32, a space.
            out.writeByte((char) ((c[1] - '0') * 100 + (c[2] - '0') * 10 + (c[3] - '0')));
            c += 4;
        }
        else
        {
            out.writeByte(*c++);
        }
    }
    return out.toUTF8();
}
} // namespace

bool insideNamespace()
{
    return std::getenv("KOV_ZEROCONF_CONTROL") != nullptr;
}

bool control(const juce::String& action)
{
    return run({ std::getenv("KOV_ZEROCONF_CONTROL"), action }).has_value();
}

std::vector<Browsed> browse(const juce::String& type)
{
    std::vector<Browsed> found;
    const auto output =
        run({ "avahi-browse", "--resolve", "--terminate", "--parsable", "--no-db-lookup", type });
    // A failed or timed-out run gives the caller the same empty list as a search that finds
    // nothing.
    if (!output)
        return found;
    for (const auto& line : juce::StringArray::fromLines(*output))
    {
        // =;interface;protocol;name;type;domain;host name;address;port;"txt" "txt"...
        if (!line.startsWith("=;"))
            continue;
        juce::StringArray fields;
        fields.addTokens(line, ";", "");
        if (fields.size() < 10)
            continue;
        Browsed service{ unescape(fields[3]), fields[6], fields[7], fields[8].getIntValue(), {} };
        // A text record may itself contain semicolons, at which the split above cut it, so
        // everything from field 9 on is joined again.
        const auto txt = fields.joinIntoString(";", 9).trim();
        // The quote character keeps a record with spaces in one token; the quotes themselves are
        // stripped below.
        service.txt.addTokens(txt, " ", "\"");
        for (auto& string : service.txt)
            string = string.unquoted();
        service.txt.sort(false);
        found.push_back(service);
    }
    return found;
}

std::unique_ptr<Browsed> find(const juce::String& type, const juce::String& name)
{
    // A service resolved on several interfaces or protocols has an entry for each, and the first
    // one is returned.
    for (auto& service : browse(type))
        if (service.name == name)
            return std::make_unique<Browsed>(service);
    return nullptr;
}

juce::String address(Host host)
{
    return std::getenv(host == Host::thisMachine ? "KOV_ZEROCONF_ADDRESS"
                                                 : "KOV_ZEROCONF_PEER_ADDRESS");
}

Publisher::Publisher(Host host, const juce::String& name, const juce::String& type, int port,
                     const juce::StringArray& txt)
{
    // The control script becomes avahi-publish in the peer host's namespaces (same process).
    auto args = host == Host::thisMachine
                    ? juce::StringArray{ "avahi-publish", "--service" }
                    : juce::StringArray{ std::getenv("KOV_ZEROCONF_CONTROL"), "peer-publish" };
    args.addArray(juce::StringArray{ name, type, juce::String(port) });
    args.addArray(txt);
    process.start(args, 0);
}

Publisher::~Publisher()
{
    end();
}

void Publisher::end()
{
    // Lets a test end the service early, since the destructor calls this again.
    if (!process.isRunning())
        return;
    process.kill();
    // kill() only sends the signal; the wait, bounded by the timeout, lets the process be gone on
    // return.
    process.waitForProcessToFinish(toolTimeoutMs);
}
} // namespace AvahiPeer
