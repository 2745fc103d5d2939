/*
 * Measures OscCodec::parsePacket against liblo on three hand-built packets: a short MIDI message,
 * a blob message and a bundle. The builders join encoded strings, words and blobs into one byte
 * vector; compareWithLiblo then parses it with both libraries in turn and times each batch. Both
 * sides add what they read to a sum that is consumed after the loop, so the compiler cannot drop
 * those reads.
 */
#include "codec/OscCodec.h"
#include "codec/OscListener.h"

#include <benchmark/benchmark.h>
#include <lo/lo.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes noteOnMessage(int port, uint8_t key)
{
    // The key goes into bits 16 to 23, which the constant leaves zero: key 0x3C gives the word
    // 0x903C7F00.
    return concat({ OscCodec::putString("/midi" + std::to_string(port)), OscCodec::putString(",m"),
                    OscCodec::putWord(0x90007F00u | uint32_t(key) << 16) });
}

Bytes sysexMessage()
{
    const uint8_t layoutInfo[14] = { 0xF0, 0x00, 0x00, 0x7E, 0x4E, 0x00, 0x01,
                                     0x10, 0x11, 0x03, 0x01, 0x01, 0x01, 0xF7 };
    // The blob length is passed separately from the bytes, so it must change together with the
    // array.
    return concat({ OscCodec::putString("/midi1"), OscCodec::putString(",b"),
                    OscCodec::putBlob(14, layoutInfo) });
}

Bytes bundleOfEightNotes()
{
    // The padded "#bundle" and a two-word time tag make a 16-byte header. Each element follows its
    // size word: a note takes 8 + 4 + 4 = 16 bytes, so the packet has 16 + 8 * (4 + 16) = 176
    // bytes.
    Bytes all =
        concat({ OscCodec::putString("#bundle"), OscCodec::putWord(0), OscCodec::putWord(1) });
    for (int i = 0; i < 8; ++i)
    {
        const Bytes element = noteOnMessage(1 + i % 4, uint8_t(i));
        all = concat({ all, OscCodec::putWord(uint32_t(element.size())), element });
    }
    return all;
}

/** Does what the link's listener does with an argument: reads the MIDI word or blob size. */
class SummingListener final : public OscListener
{
public:
    void oscMessageReceived(const OscParsedMessage& message, uint32_t methodValue) override
    {
        if (message.numArgs > 0)
            sum += OscCodec::readWord(message.argData[0]) + methodValue;
    }

    uint32_t sum = 0;
};

/** liblo's parse of one message, reading the first argument as the listener above does. */
bool libloDeserialise(uint8_t* bytes, size_t size, uint32_t& sum)
{
    int result = 0;
    lo_message message = lo_message_deserialise(bytes, size, &result);
    if (message == nullptr)
        return false;
    lo_arg** argv = lo_message_get_argv(message);
    // Reading the first type relies on the message having an argument, as each message built here
    // does.
    sum += lo_message_get_types(message)[0] == LO_BLOB ? lo_blob_datasize((lo_blob) argv[0])
                                                       : uint32_t(argv[0]->m[0]);
    lo_message_free(message);
    return true;
}

/** A bundle walked element by element, each deserialised as a message. */
bool libloDeserialiseBundle(uint8_t* bytes, size_t size, uint32_t& sum)
{
    if (size < 16 || std::memcmp(bytes, "#bundle", 8) != 0)
        return false;
    // The size word is read only when four bytes remain, and the element is checked against the
    // end before liblo gets it. In the 176-byte bundle p goes from 16 in steps of 20 and stops at
    // 176.
    for (size_t p = 16; p + 4 <= size;)
    {
        const size_t elementSize = OscCodec::readWord(bytes + p);
        if (p + 4 + elementSize > size || !libloDeserialise(bytes + p + 4, elementSize, sum))
            return false;
        p += 4 + elementSize;
    }
    return true;
}

/** Times parsePacket against liblo on the same bytes, in alternating batches so that both see
    the same machine state. The reported time is parsePacket's; the counters give both per
    packet and liblo's time divided by ours. */
void compareWithLiblo(benchmark::State& state, Bytes packet, bool isBundle)
{
    SummingListener listener;
    const OscSearchNode table[] = {
        { "midi", nullptr, &listener, 0 },  { "midi1", nullptr, &listener, 0 },
        { "midi2", nullptr, &listener, 1 }, { "midi3", nullptr, &listener, 2 },
        { "midi4", nullptr, &listener, 3 }, { nullptr, nullptr, nullptr, 0 },
    };
    // liblo takes a non-const buffer; a copy of its own keeps the bytes that parsePacket reads
    // independent of it.
    Bytes libloCopy = packet;
    uint32_t libloSum = 0;
    constexpr int batch = 1000;
    double oursSeconds = 0, libloSeconds = 0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i)
        {
            const int status = OscCodec::parsePacket(packet.data(), uint32_t(packet.size()), table);
            benchmark::DoNotOptimize(status);
        }
        const auto middle = Clock::now();
        for (int i = 0; i < batch; ++i)
        {
            const bool ok =
                isBundle ? libloDeserialiseBundle(libloCopy.data(), libloCopy.size(), libloSum)
                         : libloDeserialise(libloCopy.data(), libloCopy.size(), libloSum);
            if (!ok)
            {
                state.SkipWithError("liblo rejected the packet");
                return;
            }
        }
        const auto end = Clock::now();

        const double ours = std::chrono::duration<double>(middle - start).count();
        oursSeconds += ours;
        libloSeconds += std::chrono::duration<double>(end - middle).count();
        // Only parsePacket's share becomes the iteration's time, which takes effect through
        // UseManualTime at registration.
        state.SetIterationTime(ours);
    }
    benchmark::DoNotOptimize(listener.sum);
    benchmark::DoNotOptimize(libloSum);

    const double packets = double(state.iterations()) * batch;
    state.SetItemsProcessed(int64_t(packets));
    // Nanoseconds per packet: 0.002 s for 10 iterations of 1000 packets gives 200 ns. A speedup
    // above 1 means that parsePacket was faster.
    state.counters["ours_ns"] = oursSeconds / packets * 1e9;
    state.counters["liblo_ns"] = libloSeconds / packets * 1e9;
    state.counters["speedup"] = libloSeconds / oursSeconds;
    state.SetLabel(std::to_string(packet.size()) + " bytes; time per batch of " +
                   std::to_string(batch) + " parsePacket calls");
}

// The last argument must match the packet, since it selects liblo's message or bundle path.
BENCHMARK_CAPTURE(compareWithLiblo, noteOnMessage, noteOnMessage(1, 0x3C), false)->UseManualTime();
BENCHMARK_CAPTURE(compareWithLiblo, sysexBlobMessage, sysexMessage(), false)->UseManualTime();
BENCHMARK_CAPTURE(compareWithLiblo, bundleOfEightNotes, bundleOfEightNotes(), true)
    ->UseManualTime();
} // namespace
