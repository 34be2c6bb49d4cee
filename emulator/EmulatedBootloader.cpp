/*
 * Emulates an amplifier's bootloader for the four keyword requests "GetFwStatus", "GetFwInfo",
 * "SetFwStatus" and "WriteFlash". handle matches a request and calls its answer method, which
 * replies, schedules, unplugs or replugs through the Amplifier. Status, info block, flash image,
 * counters and configured faults are guarded by one mutex. Each answer reads or changes that state
 * under the lock, then sends and waits outside it, since modelDelay sleeps to imitate link and
 * flash timing. A "WriteFlash" is parsed by readWriteFlash, then given an outcome by
 * applyWriteFlashFaults and written to flash under the lock, and finally delivered by
 * sendWriteFlashOutcome.
 */
#include "emulator/EmulatedBootloader.h"

#include "emulator/AmpFrames.h"
#include "emulator/Amplifier.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace emu
{

namespace
{

using Bytes = std::vector<uint8_t>;

// The info block is 84 bytes; after a "SetFwStatus" 1 it is read back from flash at infoOffset,
// i.e. bytes 1024 to 1107 of the image.
constexpr size_t infoSize = 84;
constexpr size_t infoOffset = 0x400;
constexpr int blockBytes = 256;

// The keyword is compared from byte 1, after the F0, and at least one byte must follow it:
// "GetFwStatus" (11 characters) needs 13 bytes or more.
bool hasKeyword(const Bytes& m, const char* keyword)
{
    const size_t n = std::strlen(keyword);
    return m.size() > n + 1 && std::memcmp(m.data() + 1, keyword, n) == 0;
}

// Exact framing is F0, keyword, data, F7: a "SetFwStatus" with its one data byte is 14 bytes, the
// value at index 12.
bool isExactly(const Bytes& m, const char* keyword, size_t dataBytes)
{
    return hasKeyword(m, keyword) && m.size() == std::strlen(keyword) + 2 + dataBytes && m.front() == 0xF0 &&
           m.back() == 0xF7;
}

// Builds F0, keyword, data, F7, so the length is the keyword's length plus the data plus 2.
Bytes keywordMessage(const char* keyword, const Bytes& data)
{
    const size_t n = std::strlen(keyword);
    Bytes m(n + data.size() + 2);
    m[0] = 0xF0;
    std::memcpy(m.data() + 1, keyword, n);
    std::copy(data.begin(), data.end(), m.begin() + long(n + 1));
    m.back() = 0xF7;
    return m;
}

// Waits until the deadline: sleeps most of it and spins the last 300 us, so
// modelled delays of a millisecond or two stay close to exact.
void waitUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto slack = std::chrono::microseconds(300);
    if (deadline - std::chrono::steady_clock::now() > slack)
        std::this_thread::sleep_until(deadline - slack);
    while (std::chrono::steady_clock::now() < deadline)
    {
#if defined(__x86_64__) || defined(__i386__)
        // The pause hint exists only on x86; elsewhere the final stretch is a plain busy loop.
        __builtin_ia32_pause();
#endif
    }
}

// Splits the low 28 bits into four 7-bit groups, least significant first; higher bits are lost.
// Example: 1024 gives {0, 8, 0, 0}.
std::array<uint8_t, 4> offsetBytesOf(uint32_t offset)
{
    return {uint8_t(offset & 0x7F), uint8_t((offset >> 7) & 0x7F), uint8_t((offset >> 14) & 0x7F),
            uint8_t((offset >> 21) & 0x7F)};
}

// F0 "WriteFlash" offset[4] <257 bytes packed into 294> F7: four 7-bit
// offset bytes, least significant first, then the 256 data bytes and their
// 8-bit sum, 7-bit packed.
struct WriteFlashRequest
{
    bool good = false; // well formed, aligned, inside the flash, its sum holding
    std::array<uint8_t, 4> offsetBytes = {0, 0, 0, 0}; // as received
    uint32_t offset = 0;
    int index = 0; // offset / 256
    Bytes block;   // the data bytes and their sum
};

WriteFlashRequest readWriteFlash(const Bytes& message)
{
    constexpr size_t keywordEnd = 11;
    constexpr size_t packedBytes = 294;
    // 11 bytes of F0 plus "WriteFlash", 4 offset bytes, 294 packed bytes and F7: 310 bytes in all.
    constexpr size_t length = keywordEnd + 4 + packedBytes + 1;

    WriteFlashRequest request;
    bool good = message.size() == length && message.front() == 0xF0 && message.back() == 0xF7;
    if (good)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            request.offsetBytes[i] = message[keywordEnd + i];
            // A byte with its top bit set fails the request, but the offset is still assembled
            // from its low 7 bits, so index stays usable for faults.
            good = good && request.offsetBytes[i] < 0x80;
            request.offset |= uint32_t(request.offsetBytes[i] & 0x7F) << (7 * i);
        }
        // Every byte between the offset and the final F7 must be 7-bit.
        for (size_t i = keywordEnd + 4; i + 1 < message.size(); ++i)
            good = good && message[i] < 0x80;
        request.block = unpackSevenBit(message.data() + keywordEnd + 4, packedBytes);
        // Besides the unpacked size, the block must start on a 256-byte boundary and end within
        // flashCapacity.
        good = good && request.block.size() == blockBytes + 1 && request.offset % blockBytes == 0 &&
               request.offset + blockBytes <= EmulatedBootloader::flashCapacity;
        if (good)
        {
            // The 257th byte must equal the low 8 bits of the sum of the first 256.
            unsigned sum = 0;
            for (int i = 0; i < blockBytes; ++i)
                sum += request.block[size_t(i)];
            good = uint8_t(sum) == request.block[blockBytes];
        }
    }
    request.good = good;
    // Set even for a request that is not good, so faults keyed to a block index still see the
    // block it names.
    request.index = int(request.offset / blockBytes);
    return request;
}

} // namespace

EmulatedBootloader::EmulatedBootloader() : info(infoSize, 0)
{
    // The first 12 bytes get a fixed header; the remaining 72 stay zero.
    const uint8_t head[12] = {'K', '7', 'A', 'P', 1, 0, 0, 4, 1, 0, 0, 0};
    std::copy(head, head + 12, info.begin());
}

void EmulatedBootloader::setStatus(uint8_t value)
{
    std::lock_guard<std::mutex> lock(mutex);
    status = value;
}

uint8_t EmulatedBootloader::getStatus() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return status;
}

void EmulatedBootloader::setInfoBlock(const std::vector<uint8_t>& block)
{
    std::lock_guard<std::mutex> lock(mutex);
    info.assign(infoSize, 0);
    // A shorter block is padded with zeros to 84 bytes, and a longer one is cut to 84.
    std::copy_n(block.begin(), std::min(block.size(), infoSize), info.begin());
}

std::vector<uint8_t> EmulatedBootloader::getInfoBlock() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return info;
}

void EmulatedBootloader::setRestartMs(int ms)
{
    std::lock_guard<std::mutex> lock(mutex);
    restartMs = ms;
}

void EmulatedBootloader::setFaults(const BootloaderFaults& newFaults)
{
    std::lock_guard<std::mutex> lock(mutex);
    faults = newFaults;
    // The counts of faults already given restart at zero, so refuseCount, corruptCount and
    // silentCount apply afresh to the new set.
    refusalsGiven = 0;
    corruptionsGiven = 0;
    silencesGiven = 0;
}

void EmulatedBootloader::setRestartHook(std::function<void(int)> hook)
{
    std::lock_guard<std::mutex> lock(mutex);
    restartHook = std::move(hook);
}

void EmulatedBootloader::setReplyOffset(ReplyOffset mode, std::array<uint8_t, 4> fixedBytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    replyOffset = mode;
    fixedOffsetBytes = fixedBytes;
    // ORing in 1 keeps the xorshift state from being zero, a state it would never leave.
    randomState = uint32_t(fixedBytes[0]) | uint32_t(fixedBytes[1]) << 8 | uint32_t(fixedBytes[2]) << 16 |
                  uint32_t(fixedBytes[3]) << 24 | 1u;
}

std::vector<uint8_t> EmulatedBootloader::writeFlashReply(const std::array<uint8_t, 4>& offsetBytes,
                                                         uint8_t result)
{
    // Counts replies since the last "SetFwStatus", so Counter mode names 1 for the first reply
    // after a restart. Called only with the mutex held.
    ++repliesSinceRestart;
    const uint32_t offset = uint32_t(offsetBytes[0]) | uint32_t(offsetBytes[1]) << 7 |
                            uint32_t(offsetBytes[2]) << 14 | uint32_t(offsetBytes[3]) << 21;
    std::array<uint8_t, 4> carried = offsetBytes;
    switch (replyOffset)
    {
        case ReplyOffset::Echo:
            break;
        case ReplyOffset::Fixed:
            carried = fixedOffsetBytes;
            break;
        case ReplyOffset::BlockIndex:
            // Example: offset 1024 is block 4 and carries {4, 0, 0, 0}.
            carried = offsetBytesOf(offset / blockBytes);
            break;
        case ReplyOffset::Counter:
            carried = offsetBytesOf(repliesSinceRestart);
            break;
        case ReplyOffset::OffsetMsbFirst:
            carried = {offsetBytes[3], offsetBytes[2], offsetBytes[1], offsetBytes[0]};
            break;
        case ReplyOffset::PageAddress:
            // Rounds down to 1024, so blocks 0-3 all carry offset 0 and blocks 4-7 carry 1024.
            carried = offsetBytesOf(offset & ~uint32_t(1023));
            break;
        case ReplyOffset::Low14Bits:
            carried = {offsetBytes[0], offsetBytes[1], 0, 0};
            break;
        case ReplyOffset::Random:
            for (uint8_t& byte : carried)
            {
                // xorshift32 with shifts 13, 17 and 5; each of the four bytes takes the low 7 bits
                // of a fresh state.
                randomState ^= randomState << 13;
                randomState ^= randomState >> 17;
                randomState ^= randomState << 5;
                byte = uint8_t(randomState & 0x7F);
            }
            break;
    }
    // Blocks before echoFromBlock carry zeros whatever the mode.
    if (int(offset / blockBytes) < faults.echoFromBlock)
        carried = {0, 0, 0, 0};
    // 20 bytes: F0, the 13-character keyword in bytes 1-13, the carried offset in bytes 14-17, the
    // result in byte 18, then F7.
    return keywordMessage("RetWriteFlash", {carried[0], carried[1], carried[2], carried[3], result});
}

bool EmulatedBootloader::silentNow() const
{
    // Reads silentUntil unlocked, so callers must hold the mutex.
    return std::chrono::steady_clock::now() < silentUntil;
}

void EmulatedBootloader::setLinkModel(const LinkModel& model)
{
    std::lock_guard<std::mutex> lock(mutex);
    link = model;
}

std::vector<uint8_t> EmulatedBootloader::getFlash() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return flash;
}

void EmulatedBootloader::clearFlash()
{
    std::lock_guard<std::mutex> lock(mutex);
    flash.clear();
}

std::vector<int> EmulatedBootloader::getStatusWrites() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return statusWrites;
}

void EmulatedBootloader::clearStatusWrites()
{
    std::lock_guard<std::mutex> lock(mutex);
    statusWrites.clear();
}

int EmulatedBootloader::getBlockRequests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return blockRequests;
}

int EmulatedBootloader::getRefusedBlocks() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return refusedBlocks;
}

int64_t EmulatedBootloader::getModelledMicros() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return modelledMicros;
}

int64_t EmulatedBootloader::getOvershootMicros() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return overshootMicros;
}

void EmulatedBootloader::modelDelay(size_t requestBytes, size_t replyBytes, bool flashes)
{
    LinkModel model;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The link model is copied under the lock so that the wait below runs without holding it.
        model = link;
    }
    double micros = 0;
    // Example: at 3125 bytes per second, a 310-byte request and a 20-byte reply model 105600 us,
    // plus flashMicrosPerBlock when a block is stored.
    if (model.bytesPerSecond > 0)
        micros += double(requestBytes + replyBytes) * 1e6 / model.bytesPerSecond;
    if (flashes)
        micros += model.flashMicrosPerBlock;
    if (micros <= 0)
        return;
    const auto delay = std::chrono::microseconds(int64_t(micros + 0.5));
    const auto start = std::chrono::steady_clock::now();
    waitUntil(start + delay);
    const auto waited =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::lock_guard<std::mutex> lock(mutex);
    modelledMicros += delay.count();
    // The overshoot is the time actually waited minus the delay modelled, summed over all delays.
    overshootMicros += (waited - delay).count();
}

bool EmulatedBootloader::handle(const std::vector<uint8_t>& message, Amplifier& amp)
{
    struct Request
    {
        const char* keyword;
        int dataBytes; // -1: any ("WriteFlash" checks its own length)
        void (EmulatedBootloader::*answer)(const Bytes& message, Amplifier& amp);
    };
    // "WriteFlash" matches on its keyword alone, so a malformed block still reaches
    // handleWriteFlash and is answered as refused there.
    static const Request requests[] = {
        {"GetFwStatus", 0, &EmulatedBootloader::answerStatus},
        {"GetFwInfo", 0, &EmulatedBootloader::answerInfo},
        {"SetFwStatus", 1, &EmulatedBootloader::restart},
        {"WriteFlash", -1, &EmulatedBootloader::handleWriteFlash},
    };
    for (const Request& request : requests)
        if (request.dataBytes < 0 ? hasKeyword(message, request.keyword)
                                  : isExactly(message, request.keyword, size_t(request.dataBytes)))
        {
            {
                // The lock is released before the answer method runs, because each answer locks
                // the same non-recursive mutex itself.
                std::lock_guard<std::mutex> lock(mutex);
                // During a restart and silentAfterRestartMs after it, requests are swallowed
                // unanswered yet still reported as handled.
                if (silentNow())
                    return true;
            }
            (this->*request.answer)(message, amp);
            return true;
        }
    // Anything that is not one of the four requests is left to the caller.
    return false;
}

void EmulatedBootloader::answerStatus(const Bytes& message, Amplifier& amp)
{
    const Bytes reply = keywordMessage("RetFwStatus", {getStatus()});
    modelDelay(message.size(), reply.size(), false);
    amp.reply(reply);
}

void EmulatedBootloader::answerInfo(const Bytes& message, Amplifier& amp)
{
    Bytes block;
    int delayMs = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        block = info;
        // A negative shortInfoBytes, or one not below the block size, leaves the block whole.
        if (faults.shortInfoBytes >= 0 && size_t(faults.shortInfoBytes) < block.size())
            block.resize(size_t(faults.shortInfoBytes));
        delayMs = faults.infoDelayMs;
    }
    const Bytes reply = keywordMessage("RetFwInfo", packSevenBit(block));
    modelDelay(message.size(), reply.size(), false);
    if (delayMs > 0)
        amp.schedule(delayMs, [&amp, reply] { amp.reply(reply); });
    else
        amp.reply(reply);
}

void EmulatedBootloader::restart(const Bytes& message, Amplifier& amp)
{
    // Index 12 is the single data byte, after F0 and the 11-character keyword.
    const uint8_t value = message[12];
    modelDelay(message.size(), 0, false);
    // Gone before the write shows, so whoever sees it sees the restart too.
    amp.unplug();
    int restart = 0;
    bool staysAway = false;
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex);
        statusWrites.push_back(value);
        // A value equal to statusWriteIgnored is recorded in statusWrites but leaves status
        // unchanged.
        if (faults.statusWriteIgnored != value)
        {
            status = value;
            // Started again with new firmware, the bootloader reports its block.
            if (value == 1 && !faults.infoStaysOld && flash.size() >= infoOffset + infoSize)
                info.assign(flash.begin() + long(infoOffset), flash.begin() + long(infoOffset + infoSize));
        }
        restart = restartMs;
        staysAway = faults.stayAwayAfterStatus == value;
        hook = restartHook;
        repliesSinceRestart = 0;
        // Requests are swallowed until restartMs plus silentAfterRestartMs from now, which
        // outlasts the replug scheduled below.
        silentUntil = std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(restartMs + faults.silentAfterRestartMs);
    }
    // Called after the lock is released, so the hook may call this object's setters.
    if (hook)
        hook(value);
    // When stayAwayAfterStatus equals the value written, the amplifier is never plugged back in.
    if (!staysAway)
        amp.schedule(restart, [&amp] { amp.plug(); });
}

// What one "WriteFlash" leads to, the faults applied.
struct EmulatedBootloader::WriteFlashOutcome
{
    int result = 0; // "RetWriteFlash" 1: stored, 0: refused; -1: not answered
    Bytes reply;
    uint8_t status = 0; // for the stray "RetFwStatus"
    // On the way out:
    bool unplug = false; // instead of anything else, for unplugMs (0: for good)
    int unplugMs = 0;
    int staleBlock = -1; // this block's "RetWriteFlash" 1 goes out staleMs later
    int staleMs = 0;
    Bytes stale;
    bool strayMessages = false;
    bool overlong = false;
    int floodCount = 0;
    bool vanish = false;
    bool late = false;
    int lateMs = 0;
    bool cut = false; // the reply goes out cut by a channel message
};

// Called with the mutex held. The checks run in order: corruption clears good, so refusal and
// unplug skip that request. Example: corruptBlock 3 with corruptCount 1 refuses the first block 3
// and stores its resend.
EmulatedBootloader::WriteFlashOutcome EmulatedBootloader::applyWriteFlashFaults(bool good, int index)
{
    const BootloaderFaults& f = faults;
    WriteFlashOutcome outcome;
    // A line fault: the block as received no longer matches its sum.
    if (good && index == f.corruptBlock && corruptionsGiven < f.corruptCount)
    {
        ++corruptionsGiven;
        good = false;
    }
    outcome.result = good ? 1 : 0;
    // A cut reply is refused whatever the block held, and is not subject to the good check.
    if (index == f.cutReplyBlock)
    {
        outcome.result = 0;
        outcome.cut = true;
    }
    if (good && index == f.refuseBlock && refusalsGiven < f.refuseCount)
    {
        ++refusalsGiven;
        outcome.result = 0;
    }
    // An unplug replaces every other outcome, so the early return skips stray, flood and timing
    // faults.
    if (good && index == f.unplugAtBlock)
    {
        outcome.result = -1;
        outcome.unplug = true;
        outcome.unplugMs = f.unplugMs;
        return outcome;
    }
    // A silence applies only to a block that would be stored; with silentCount 0 it applies every
    // time. It may schedule a stale "RetWriteFlash" 1 for staleReplyBlock instead of the swallowed
    // reply.
    if (outcome.result == 1 && index == f.silentBlock &&
        (f.silentCount == 0 || silencesGiven < f.silentCount))
    {
        ++silencesGiven;
        outcome.result = -1;
        outcome.staleBlock = f.staleReplyBlock;
        outcome.staleMs = f.staleMs;
    }
    outcome.strayMessages = f.strayMessages;
    outcome.overlong = index == f.overlongBlock;
    outcome.floodCount = index == f.floodBlock ? f.floodCount : 0;
    outcome.vanish = index == f.vanishAfterBlock;
    outcome.late = index == f.lateBlock;
    outcome.lateMs = f.lateMs;
    return outcome;
}

void EmulatedBootloader::handleWriteFlash(const std::vector<uint8_t>& message, Amplifier& amp)
{
    const WriteFlashRequest request = readWriteFlash(message);
    WriteFlashOutcome outcome;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++blockRequests;
        outcome = applyWriteFlashFaults(request.good, request.index);
        if (outcome.result == 1)
        {
            // The flash grows to cover the block, zero-filling any gap: block 4 makes it at least
            // 1280 bytes.
            if (flash.size() < request.offset + blockBytes)
                flash.resize(request.offset + blockBytes, 0);
            std::copy_n(request.block.begin(), blockBytes, flash.begin() + long(request.offset));
        }
        if (outcome.result == 0)
            ++refusedBlocks;
        if (outcome.result >= 0)
            outcome.reply = writeFlashReply(request.offsetBytes, uint8_t(outcome.result));
        if (outcome.staleBlock >= 0)
            outcome.stale = writeFlashReply(offsetBytesOf(uint32_t(outcome.staleBlock) * blockBytes), 1);
        outcome.status = status;
    }
    sendWriteFlashOutcome(message.size(), outcome, amp);
}

void EmulatedBootloader::sendWriteFlashOutcome(size_t requestBytes, const WriteFlashOutcome& outcome,
                                               Amplifier& amp)
{
    if (outcome.unplug)
    {
        if (outcome.unplugMs > 0)
            amp.unplugFor(outcome.unplugMs);
        else
            amp.unplug();
        return;
    }
    if (!outcome.stale.empty())
        amp.schedule(outcome.staleMs, [&amp, stale = outcome.stale] { amp.reply(stale); });
    if (outcome.result < 0)
        return;

    const Bytes& reply = outcome.reply;
    // Flash time is added to the delay only when the block was stored.
    modelDelay(requestBytes, reply.size(), outcome.result == 1);
    if (outcome.strayMessages)
    {
        amp.reply(keywordMessage("RetFwStatus", {outcome.status}));
        amp.reply({0xB0, 0x07, 0x64});
        amp.reply({0xC0, 0x05});
        amp.reply(makeFrame(0, classData, 18, {1, 2, 3, 4}));
    }
    if (outcome.overlong)
        amp.reply(keywordMessage("RetWriteFlash", Bytes(600, uint8_t(outcome.result))));
    for (int i = 0; i < outcome.floodCount; ++i)
        amp.sendToHost(makeFrame(0, classData, 36, {uint8_t(i), uint8_t(i >> 8)}));
    if (outcome.cut)
    {
        // Stitched together, byte 18 would read 1.
        const size_t cutAt = 16;
        // The controller message lands inside the SysEx at bytes 16-18, so a reader that only
        // concatenates sees a result of 1 in place of the 0 sent.
        amp.sendToHost(Bytes(reply.begin(), reply.begin() + long(cutAt)));
        amp.sendToHost({0xB0, 0x07, 0x01});
        amp.sendToHost(Bytes(reply.begin() + long(cutAt), reply.end()));
    }
    else if (outcome.vanish)
        amp.replyThenUnplug(reply);
    else if (outcome.late)
        amp.schedule(outcome.lateMs, [&amp, reply] { amp.reply(reply); });
    else
        amp.reply(reply);
}

} // namespace emu
