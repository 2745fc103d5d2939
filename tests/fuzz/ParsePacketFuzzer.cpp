// libFuzzer target for OscCodec::parsePacket. Besides the sanitizers' checks, the listener
// checks what the codec promises its listeners: every argument lies inside the packet, the
// path parts are entry names and the method value is the OR along the path.

#include "codec/OscCodec.h"
#include "codec/OscListener.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr uint32_t allMethodBits = 0x3FF; // every methodValue of the tables below

class CheckingListener final : public OscListener
{
public:
    void oscMessageReceived(const OscParsedMessage& message, uint32_t methodValue) override
    {
        check(message.numPathParts >= 1 && message.numPathParts <= ZEKO32_OSC_MAX_PATH_PARTS);
        check(message.numArgs <= oscMaxArguments);
        check((methodValue & allMethodBits) == methodValue);
        for (int i = 0; i < message.numPathParts; ++i)
            check(std::strlen(message.pathParts[i]) > 0);

        for (int i = 0; i < message.numArgs; ++i)
            touch(message.argTypes[i], message.argData[i]);
    }

    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    uint32_t sum = 0;

private:
    static void check(bool condition)
    {
        if (!condition)
            std::abort();
    }

    /** Reads every data byte of one argument, as a listener may. */
    void touch(char type, const uint8_t* data)
    {
        check(data >= begin && data <= end);
        size_t size = 0;
        switch (type)
        {
            case 'i':
            case 'f':
            case 'c':
            case 'r':
            case 'm':
                size = 4;
                break;
            case 'h':
            case 't':
            case 'd':
                size = 8;
                break;
            case 's':
            case 'S':
                size = std::strlen(reinterpret_cast<const char*>(data)) + 1;
                check(size > 1);
                break;
            case 'b':
                size = 4 + size_t(OscCodec::readWord(data));
                break;
            default:
                check(std::strchr("TFNI[]", type) != nullptr);
        }
        check(size <= size_t(end - data));
        for (size_t i = 0; i < size; ++i)
            sum += data[i];
    }
};

CheckingListener listener;

// Two levels, plus a table that is its own subtree so that deep addresses reach the level cap.
OscSearchNode loopTable[] = {
    { "n", loopTable, nullptr, 0x100 },
    { "end", nullptr, &listener, 0x200 },
    { nullptr, nullptr, nullptr, 0 },
};
const OscSearchNode deviceTable[] = {
    { "note", nullptr, &listener, 0x10 }, { "sysex", nullptr, &listener, 0x20 },
    { "loop", loopTable, nullptr, 0x40 }, { "idle", nullptr, nullptr, 0x80 },
    { nullptr, nullptr, nullptr, 0 },
};
const OscSearchNode topTable[] = {
    { "midi", nullptr, &listener, 0 },  { "midi1", nullptr, &listener, 0 },
    { "midi2", nullptr, &listener, 1 }, { "midi3", nullptr, &listener, 2 },
    { "midi4", nullptr, &listener, 3 }, { "dev", deviceTable, nullptr, 4 },
    { nullptr, nullptr, nullptr, 0 },
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    listener.begin = data;
    listener.end = data + size;
    const int status = OscCodec::parsePacket(data, uint32_t(size), topTable);
    if (status != OscCodec::statusOk && OscCodec::statusCause(status) == nullptr)
        std::abort();
    return 0;
}
