#include "device/OffsetEchoLearning.h"
#include "tests/device/ScriptedDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_device;
using Verdict = bootloader::OffsetEchoLearning::Verdict;

namespace
{

// One step: a block sent (its offset), or a message received.
struct Step
{
    int64_t sent = -1;
    Bytes message;
};

Step sent(int64_t offset)
{
    return {offset, {}};
}

// A "RetWriteFlash" carrying these four bytes and result.
Step reply(std::vector<uint8_t> four, uint8_t result = 1)
{
    four.push_back(result);
    return {-1, keywordMessage("RetWriteFlash", four)};
}

// The offset's bytes as a request carries them.
std::vector<uint8_t> groups(uint32_t offset)
{
    const auto bytes = offsetGroups(offset);
    return {bytes.begin(), bytes.end()};
}

} // namespace

TEST(OffsetEchoLearning, OnlyProofDecides)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        Verdict verdict;
    };
    const Case cases[] = {
        {"nothing yet", {}, Verdict::Unknown},
        {"one block named", {sent(0), reply(groups(0))}, Verdict::Unknown},
        {"two blocks each named as they are sent",
         {sent(0), reply(groups(0)), sent(256), reply(groups(256))},
         Verdict::Echoes},
        {"the same block named twice", {sent(0), reply(groups(0)), reply(groups(0))}, Verdict::Unknown},
        // Copies of block 0's reply prove nothing either way.
        {"zeros for every block",
         {sent(0), reply(groups(0)), sent(256), reply(groups(0)), sent(512), reply(groups(0))},
         Verdict::Unknown},
        {"a stale copy, then a block named",
         {sent(0), reply(groups(0)), sent(256), reply(groups(0)), sent(512), reply(groups(512))},
         Verdict::Echoes},
        // A reply naming an earlier block than the one sent last is no proof:
        // with the block index in those bytes, block 256's reply names 256.
        {"an earlier block named",
         {sent(0), reply(groups(0)), sent(256), sent(512), sent(65536), reply(groups(256))},
         Verdict::Unknown},
        {"the block index", {sent(0), reply(groups(0)), sent(256), reply(groups(1))}, Verdict::DoesNotEcho},
        {"a counter from 1", {sent(0), reply(groups(1))}, Verdict::DoesNotEcho},
        {"the offset's groups most significant first",
         {sent(0), reply(groups(0)), sent(256), reply({0, 0, 2, 0})},
         Verdict::DoesNotEcho},
        {"a byte of 0x80 or more", {sent(0), reply({0x80, 0, 0, 0})}, Verdict::DoesNotEcho},
        {"a block not sent yet", {sent(0), reply(groups(256))}, Verdict::DoesNotEcho},
        {"the contrary after the proof",
         {sent(0), reply(groups(0)), sent(256), reply(groups(256)), reply(groups(3))},
         Verdict::DoesNotEcho},
        {"a proof after the contrary",
         {sent(0), reply(groups(1)), reply(groups(0)), sent(256), reply(groups(256))},
         Verdict::DoesNotEcho},
        // What cannot be read says nothing.
        {"a reply too short for its four bytes",
         {sent(0), {-1, keywordMessage("RetWriteFlash", {1, 0})}},
         Verdict::Unknown},
        {"another keyword",
         {sent(0), {-1, keywordMessage("RetFwStatus", {1, 2, 3, 4, 5})}},
         Verdict::Unknown},
        {"a reply before any block", {reply(groups(1)), sent(0), reply(groups(0))}, Verdict::Unknown},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bootloader::OffsetEchoLearning learning;
        for (const Step& step : c.steps)
        {
            if (step.sent >= 0)
                learning.sent(step.sent);
            else
                learning.observe(step.message.data(), int(step.message.size()));
        }
        EXPECT_EQ(learning.verdict(), c.verdict);
        EXPECT_EQ(learning.echoes(), c.verdict == Verdict::Echoes);
    }
}

// A "RetWriteFlash" 1 naming a block, while the echo is being learnt, shows
// that block written once the echo is known; a refusal does not.
TEST(OffsetEchoLearning, RemembersBlocksNamedWithResultOne)
{
    bootloader::OffsetEchoLearning learning;
    for (const Step& step : {sent(0), reply(groups(0)), sent(256), reply(groups(0)), sent(512),
                             reply(groups(256)), reply(groups(0), 0), sent(768), reply(groups(768))})
    {
        if (step.sent >= 0)
            learning.sent(step.sent);
        else
            learning.observe(step.message.data(), int(step.message.size()));
    }
    EXPECT_TRUE(learning.echoes());
    EXPECT_TRUE(learning.writtenByAReply(0));
    EXPECT_TRUE(learning.writtenByAReply(256));
    EXPECT_FALSE(learning.writtenByAReply(512));
}
