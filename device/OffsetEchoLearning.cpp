#include "device/OffsetEchoLearning.h"

#include "device/Bootloader.h"

#include <algorithm>

namespace bootloader
{

namespace
{
// The value of the four bytes after the keyword, read as a request's offset
// bytes (7-bit groups, least significant first); -1 when a byte has its top
// bit set, which no request carries.
int64_t namedOffset(const uint8_t* message)
{
    int64_t offset = 0;
    for (int i = 0; i < writeFlashOffsetBytes; ++i)
    {
        const uint8_t byte = message[retWriteFlashEchoOffset + i];
        if (byte >= 0x80)
            return -1;
        offset |= int64_t(byte) << (7 * i);
    }
    return offset;
}
} // namespace

void OffsetEchoLearning::sent(int64_t offset)
{
    lastSent = offset;
    highestSent = std::max(highestSent, offset);
}

void OffsetEchoLearning::observe(const uint8_t* message, int length)
{
    if (current == Verdict::DoesNotEcho || lastSent < 0 ||
        !hasKeyword(message, length, retWriteFlashKeyword) || length <= retWriteFlashResultOffset)
        return;
    const int64_t named = namedOffset(message);
    if (named < 0 || named % blockDataSize != 0 || named > highestSent)
    {
        current = Verdict::DoesNotEcho;
        return;
    }
    if (current != Verdict::Unknown)
        return;
    if (message[retWriteFlashResultOffset] == 1)
    {
        const auto block = static_cast<std::size_t>(named / blockDataSize);
        if (writtenNamed.size() <= block)
            writtenNamed.resize(block + 1, false);
        writtenNamed[block] = true;
    }
    if (named == lastSent && std::find(proofs.begin(), proofs.end(), named) == proofs.end())
        proofs.push_back(named);
    if (proofs.size() >= 2)
        current = Verdict::Echoes;
}

bool OffsetEchoLearning::writtenByAReply(int64_t offset) const
{
    const auto block = static_cast<std::size_t>(offset / blockDataSize);
    return block < writtenNamed.size() && writtenNamed[block];
}

} // namespace bootloader
