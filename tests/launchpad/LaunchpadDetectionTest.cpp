/*
 * Checks how a Launchpad's model is worked out from its reply to a MIDI inquiry, from its port
 * names, and from both when they disagree or are absent. Most tests walk a table or the list of
 * all models and call the LaunchpadDetection functions directly, with modelOfReply handing them
 * byte vectors. The well-formed replies come from VirtualLaunchpad, which also plays the device in
 * the last test. There the inquiry goes out through an opened port, the reply returns on the
 * input's thread into RecordingCallback, and its bytes end in the same modelOfReply.
 */
#include "launchpad/LaunchpadDetection.h"

#include "support/VirtualLaunchpad.h"
#include "support/VirtualMidiDevices.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace
{
using namespace LaunchpadDetection;
using LaunchpadMapping::LaunchpadFamily;
using Bytes = std::vector<juce::uint8>;

// An empty result means that the bytes identify no model. The bytes may be cut short or empty, and
// the vector's data pointer may then be null, so the function called here has to go by the size
// before it reads a byte.
std::optional<LaunchpadModel> modelOfReply(const Bytes& bytes)
{
    return modelFromInquiryReply(bytes.data(), (int) bytes.size());
}

TEST(LaunchpadDetection, NamesAndFamiliesOfTheModels)
{
    const struct
    {
        LaunchpadModel model;
        const char* name;
        LaunchpadFamily family;
    } cases[] = {
        { LaunchpadModel::original, "Launchpad", LaunchpadFamily::original },
        { LaunchpadModel::s, "Launchpad S", LaunchpadFamily::original },
        { LaunchpadModel::mini, "Launchpad Mini", LaunchpadFamily::original },
        { LaunchpadModel::mk2, "Launchpad MK2", LaunchpadFamily::mk2 },
        { LaunchpadModel::pro, "Launchpad Pro", LaunchpadFamily::pro },
        { LaunchpadModel::proMk3, "Launchpad Pro MK3", LaunchpadFamily::proMk3 },
        { LaunchpadModel::x, "Launchpad X", LaunchpadFamily::x },
        { LaunchpadModel::miniMk3, "Launchpad Mini MK3", LaunchpadFamily::miniMk3 },
    };
    // Ties the table to the list of models: a model added to allModels without a row here fails at
    // once instead of going unchecked.
    ASSERT_EQ(std::size(cases), std::size(allModels));

    for (const auto& c : cases)
    {
        // Compares the characters; a plain EXPECT_EQ on two C strings would compare their
        // addresses.
        EXPECT_STREQ(displayName(c.model), c.name);
        EXPECT_EQ(familyOf(c.model), c.family) << c.name;
    }
}

// Each model that answers is known by its reply, whatever its device ID, family member and
// firmware bytes; the Launchpad (MK1) and the Launchpad Mini give none.
TEST(LaunchpadDetection, EachModelIsKnownByItsInquiryReply)
{
    for (const auto model : allModels)
    {
        const auto reply = VirtualLaunchpad::inquiryReply(model);
        if (model == LaunchpadModel::original || model == LaunchpadModel::mini)
        {
            EXPECT_FALSE(reply) << displayName(model);
            continue;
        }
        // Ends the test on an empty reply, because the next line dereferences it.
        ASSERT_TRUE(reply) << displayName(model);
        EXPECT_EQ(modelOfReply(*reply), model) << displayName(model);

        // Turns the reply into that of another unit: byte 2 and the bytes from 10 up to the one
        // before last change, while bytes 0, 1 and 3 to 9, which must decide the model, stay. In a
        // 17-byte reply, bytes 10 to 15 become 0x09 and the closing 0xF7 at 16 is kept.
        auto otherUnit = *reply;
        otherUnit[2] = 0x05;
        for (std::size_t i = 10; i + 1 < otherUnit.size(); ++i)
            otherUnit[i] = 0x09;
        EXPECT_EQ(modelOfReply(otherUnit), model) << displayName(model) << ", another unit";
    }
}

TEST(LaunchpadDetection, RepliesOfNoKnownModelGiveNothing)
{
    // A complete reply of 17 bytes: the manufacturer is at 5 to 7, the family at 8 and 9, and the
    // end byte at 16.
    const Bytes x{ 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, 0x03,
                   0x01, 0x00, 0x00, 0x00, 0x03, 0x05, 0x01, 0xF7 };
    // Without this check the cases below could pass for the wrong reason: if the unchanged reply
    // were not recognised, no variation of it would be either.
    ASSERT_EQ(modelOfReply(x), LaunchpadModel::x) << "the reply the cases below vary";

    // Works on a copy, so each case differs from the good reply in exactly one byte. The index is
    // not range-checked and must stay below 17.
    const auto changed = [&](std::size_t index, juce::uint8 value)
    {
        auto bytes = x;
        bytes[index] = value;
        return bytes;
    };

    const struct
    {
        Bytes bytes;
        const char* what;
    } cases[] = {
        { changed(9, 0x11), "in its bootloader" },
        { changed(8, 0x33), "an unknown family" },
        { changed(7, 0x2A), "another manufacturer" },
        { changed(4, 0x01), "an inquiry, not a reply" },
        { changed(3, 0x07), "not general information" },
        { changed(1, 0x7F), "real-time universal message" },
        { changed(0, 0x90), "no System Exclusive" },
        { Bytes(x.begin(), x.begin() + 9), "cut before the second family byte" },
        { { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, "the inquiry itself" },
        { { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x43, 0x00, 0x41, 0x03, 0x01, 0xF7 },
          "a one-byte manufacturer ID" },
        { { 0x90, 0x51, 0x7F }, "a pad press" },
        { {}, "empty" },
    };

    for (const auto& c : cases)
        EXPECT_FALSE(modelOfReply(c.bytes)) << c.what;
}

// The port names every model shows on each system, next to names of other devices that share
// its words: a name counts by whole words from its start (after a Windows decoration), the
// most specific first.
TEST(LaunchpadDetection, PortNamesOfEveryModelAndOfOtherDevices)
{
    const auto s = LaunchpadModel::s, mini = LaunchpadModel::mini, mk2 = LaunchpadModel::mk2,
               pro = LaunchpadModel::pro, proMk3 = LaunchpadModel::proMk3, x = LaunchpadModel::x,
               miniMk3 = LaunchpadModel::miniMk3;
    // Neighbouring rows pin down the matching. "Launchpad Mini MK2" is a Mini but "Launchpad Mini
    // MK3 MIDI 2" is a Mini MK3, so the longer name must win over the shorter. "Launchpad MK2 16"
    // matches while "Launchpad MK20" does not, since a number may follow only as a separate word.
    // Upper and lower case count the same, and a name cut off in its last word, as in "LPMiniMK3
    // MI", still matches.
    const struct
    {
        const char* name;
        std::optional<LaunchpadModel> model;
    } cases[] = {
        { "Launchpad", std::nullopt }, // the original names no model of its own
        { "Launchpad S", s },
        { "2- Launchpad S", s },
        { "Launchpad Mini", mini },
        { "Launchpad Mini MK2", mini },
        { "Launchpad MK2", mk2 },
        { "Launchpad MK2 2", mk2 },
        { "Launchpad MK2 16", mk2 },
        { "Launchpad Pro", pro },
        { "Launchpad Pro Live Port", pro },
        { "Launchpad Pro Standalone Port", pro },
        { "Launchpad Pro MIDI Port", pro },
        { "Launchpad Pro MIDI 2", pro },
        { "MIDIIN2 (Launchpad Pro)", pro },
        { "Launchpad Pro MK3 LPProMK3 MIDI", proMk3 },
        { "LPProMK3 MIDI", proMk3 },
        { "LPProMK3 DAW", proMk3 },
        { "MIDIIN2 (LPProMK3 MIDI)", proMk3 },
        { "MIDIOUT3 (LPProMK3 MIDI)", proMk3 },
        { "Launchpad X LPX MIDI In", x },
        { "Launchpad X LPX DAW Out", x },
        { "Launchpad X MIDI 2", x },
        { "LPX MIDI", x },
        { "LPX MIDI In", x },
        { "MIDIOUT2 (LPX MIDI)", x },
        { "launchpad x midi 2", x },
        { "Launchpad Mini MK3 LPMiniMK3 MIDI In", miniMk3 },
        { "Launchpad Mini MK3 LPMiniMK3 MI", miniMk3 },
        { "Launchpad Mini MK3 LPMiniMK3 DA", miniMk3 },
        { "Launchpad Mini MK3 MIDI 2", miniMk3 },
        { "LPMiniMK3 MIDI", miniMk3 },
        { "MIDIIN2 (LPMiniMK3 MIDI)", miniMk3 },
        // Other devices.
        { "Launchkey Mini MK3 MIDI", std::nullopt },
        { "Launchkey Mini MK3 MIDI 2", std::nullopt },
        { "Launchkey Mini MK3 LKMiniMK3 MIDI Out", std::nullopt },
        { "MIDIIN2 (Launchkey Mini MK3)", std::nullopt },
        { "Launchkey MK3 49 LKMK3 DAW In", std::nullopt },
        { "Launchkey Pro MK3", std::nullopt },
        { "Launch Control XL", std::nullopt },
        { "ALPX Synth", std::nullopt },
        { "Synth LPX", std::nullopt },
        { "LPXL Mixer", std::nullopt },
        { "Mini MK3 Synth", std::nullopt },
        { "MiniMK3 Keys", std::nullopt },
        { "Pro MK3 Drums", std::nullopt },
        { "Keys ProMK3 Out", std::nullopt },
        { "Launchpadder X", std::nullopt },
        { "Launchpad Sequencer", std::nullopt },
        { "Launchpad Xtra", std::nullopt },
        { "Launchpad MK20", std::nullopt },
        { "Launchkey Mini MK3 Launchpad X", std::nullopt },
        { "USB Launchpad X", std::nullopt },
        { "Midi Through Port-0", std::nullopt },
        { "", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ(modelFromPortName(c.name), c.model) << c.name;
}

TEST(LaunchpadDetection, TheReplyThenTheOutputNameThenTheInputNameThenTheOriginal)
{
    // The sources name different models, so the result shows which one was used. The first row has
    // three candidates, X, Pro and MK2, and the reply's X wins; the second drops the reply and the
    // output's Pro wins. An output name that identifies nothing, such as "Midi Through Port-0",
    // counts like an empty one and lets the input name decide.
    const struct
    {
        std::optional<LaunchpadModel> replied;
        const char* output;
        const char* input;
        LaunchpadModel model;
    } cases[] = {
        { LaunchpadModel::x, "Launchpad Pro MIDI 2", "Launchpad MK2", LaunchpadModel::x },
        { std::nullopt, "Launchpad Pro MIDI 2", "Launchpad MK2", LaunchpadModel::pro },
        { std::nullopt, "", "Launchpad MK2", LaunchpadModel::mk2 },
        { std::nullopt, "Midi Through Port-0", "Launchpad MK2", LaunchpadModel::mk2 },
        { std::nullopt, "Midi Through Port-0", "", LaunchpadModel::original },
        { std::nullopt, "", "", LaunchpadModel::original },
    };

    for (const auto& c : cases)
        EXPECT_EQ(chooseModel(c.replied, c.output, c.input), c.model)
            << "output '" << c.output << "', input '" << c.input << "'";
}

/** Records the messages it receives, on the input's thread. */
class RecordingCallback : public juce::MidiInputCallback
{
public:
    // Runs on a MIDI input thread.
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        // The input's thread appends while the test's thread may be reading, and an append can
        // move the vector's storage.
        const std::lock_guard<std::mutex> lock(mutex);
        // Copies the bytes, since the message is only lent for the duration of the callback.
        received.emplace_back(message.getRawData(),
                              message.getRawData() + message.getRawDataSize());
    }

    // Returns a copy taken under the lock, so the caller can go through it after the lock is
    // released.
    std::vector<Bytes> messages() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

private:
    // Mutable so that the const messages() can lock it.
    mutable std::mutex mutex;
    std::vector<Bytes> received;
};

// Sent through a port opened on it, the inquiry reaches the output and the model's reply comes
// back on the input; other messages get no answer, and a model that does not answer stays
// silent.
TEST(LaunchpadDetection, VirtualLaunchpadsAnswerTheInquiryLikeTheirModel)
{
    const juce::MidiMessage inquiry(inquiryRequest, (int) std::size(inquiryRequest));
    const juce::MidiMessage press(0x90, 0x51, 0x7F);

    for (const auto model : allModels)
    {
        // New devices for each model, so the message counts below start from zero. The order of
        // declaration matters: locals are destroyed in reverse, so the ports close before the
        // callback that the input points to, and the devices go last.
        VirtualMidiDevices devices;
        auto& input = devices.addInput(displayName(model));
        auto& output = devices.addOutput(displayName(model));
        VirtualLaunchpad launchpad(devices, input, output, model);

        RecordingCallback received;
        auto in = launchpad.openInput(input.getIdentifier(), &received);
        auto out = launchpad.openOutput(output.getIdentifier());
        ASSERT_TRUE(in && out) << displayName(model);
        // A JUCE input delivers nothing until it is started, so this comes before the inquiry is
        // sent.
        in->start();

        // Sent first to show that it draws no answer: a reply to it would raise the count of
        // replies below to two, or to one for a model that should stay silent.
        out->sendMessageNow(press);
        out->sendMessageNow(inquiry);
        // The reply arrives on another thread; counting before the input is idle could miss it, or
        // miss one that should not have come.
        ASSERT_TRUE(input.waitUntilIdle()) << displayName(model);

        // Both the press and the inquiry must arrive, also for a model that does not answer, so
        // its silence is not due to a lost inquiry.
        EXPECT_EQ(output.messages().size(), 2u) << displayName(model);
        const auto replies = received.messages();
        const auto reply = VirtualLaunchpad::inquiryReply(model);
        // One reply for a model that answers, none for the original and the Mini. It has to be an
        // ASSERT, as replies[0] is read next.
        ASSERT_EQ(replies.size(), reply ? 1u : 0u) << displayName(model);
        if (reply)
        {
            EXPECT_EQ(modelOfReply(replies[0]), model) << displayName(model);
        }
    }
}
} // namespace
