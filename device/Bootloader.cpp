/*
 * Builds and parses the bootloader's SysEx requests and replies, and runs the exchanges over an
 * MVDevice session. sendRequest first drops the bootloader replies already queued for the session,
 * then sends. waitForReply then receives until a message with the wanted keyword arrives or its
 * single deadline passes. readFwStatus, readFwInfo and queryFwInfo chain a builder, sendRequest,
 * waitForReply and a parser; the WriteFlash builder and the reply checks serve the block loop.
 */
#include "device/Bootloader.h"

#include "device/MVDevice.h"
#include "device/SevenBitPacking.h"

#include <chrono>
#include <cstring>
#include <iostream>

namespace bootloader
{

namespace
{
constexpr uint8_t sysexStart = 0xF0;
constexpr uint8_t sysexEnd = 0xF7;

// Writes F0 and the keyword; returns the offset after it.
int writeHead(uint8_t* out, const char* keyword)
{
    // The keyword's terminating zero is not copied, so a keyword of n characters fills bytes 1..n.
    // "GetFwStatus" (11 characters) puts F7 at byte 12, giving a 13-byte message.
    const int n = static_cast<int>(std::strlen(keyword));
    out[0] = sysexStart;
    std::memcpy(out + 1, keyword, static_cast<std::size_t>(n));
    return n + 1;
}

int keywordLength(const char* keyword)
{
    return static_cast<int>(std::strlen(keyword));
}
} // namespace

int buildGetFwStatus(uint8_t* out)
{
    int n = writeHead(out, getFwStatusKeyword);
    out[n++] = sysexEnd;
    return n;
}

int buildGetFwInfo(uint8_t* out)
{
    int n = writeHead(out, getFwInfoKeyword);
    out[n++] = sysexEnd;
    return n;
}

int buildSetFwStatus(uint8_t* out, uint8_t value)
{
    int n = writeHead(out, setFwStatusKeyword);
    out[n++] = value;
    out[n++] = sysexEnd;
    return n;
}

uint8_t blockSum(const uint8_t* data, int n)
{
    unsigned sum = 0;
    for (int i = 0; i < n; ++i)
        sum += data[i];
    return static_cast<uint8_t>(sum);
}

int buildWriteFlash(uint8_t* out, const uint8_t* image, int64_t size, int64_t offset)
{
    // An offset at or past the end of the image, or one that four 7-bit groups cannot carry,
    // produces nothing; the return of 0 tells the caller there is no block.
    if (image == nullptr || offset < 0 || offset >= size || offset >= maxImageSize)
        return 0;

    int n = writeHead(out, writeFlashKeyword);
    const auto off = static_cast<uint32_t>(offset);
    // Least significant group first: offset 768 (0x300) goes out as 00 06 00 00.
    for (int i = 0; i < writeFlashOffsetBytes; ++i)
        out[n++] = static_cast<uint8_t>((off >> (7 * i)) & 0x7F);

    uint8_t block[blockSize] = {};
    const int64_t left = size - offset;
    // The last block of a 708,859-byte image, at offset 708,608, carries 251 bytes; the other 5 of
    // the 256 stay zero.
    const int count = left < blockDataSize ? static_cast<int>(left) : blockDataSize;
    std::memcpy(block, image + offset, static_cast<std::size_t>(count));
    // Summing only count bytes gives the same sum as summing all 256, since the padding is zero.
    block[blockDataSize] = blockSum(block, count);

    n += encodeSevenBit(out + n, block, blockSize);
    out[n++] = sysexEnd;
    return n;
}

bool hasKeyword(const uint8_t* message, int length, const char* keyword)
{
    const int k = keywordLength(keyword);
    // length - 1 > k requires at least one byte after the keyword, so a bare F0-plus-keyword
    // message does not match.
    return message != nullptr && length - 1 > k &&
           std::memcmp(message + 1, keyword, static_cast<std::size_t>(k)) == 0;
}

int waitForReply(MVDevice* device, int sessionId, uint8_t* rx, int capacity, const char* keyword,
                 int timeoutMs, const ReplyFilter& skip, const std::atomic<bool>* stop)
{
    using Clock = std::chrono::steady_clock;
    // A wait a stop may end looks at it this often.
    constexpr int stopSliceMs = 20;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        if (stop != nullptr && stop->load())
            return -1;
        int waitMs = timeoutMs; // 0 waits without limit, a negative one not at all
        if (timeoutMs > 0)
        {
            // Rounded up, so 0.3 ms left still waits 1 ms rather than ending the wait early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return -1;
            waitMs = static_cast<int>(left);
        }
        // With a stop flag, an unlimited wait or one over 20 ms is cut into 20 ms receives so the
        // flag is looked at between them; a 15 ms wait is done in one receive.
        const bool sliced = stop != nullptr && (waitMs == 0 || waitMs > stopSliceMs);
        const auto sliceEnd = Clock::now() + std::chrono::milliseconds(stopSliceMs);
        const int received =
            device->receive(static_cast<unsigned>(sessionId), rx, sliced ? stopSliceMs : waitMs, capacity);
        // An oversized message is skipped; the deadline still holds because it is recomputed from
        // the same start.
        if (received == MVQueue::messageTooLong)
            continue;
        // A slice that ran out; -1 before its end is an id without a queue.
        if (received == -1 && sliced && Clock::now() >= sliceEnd)
            continue;
        // Any other failure, or a timeout of an unsliced wait, ends the wait.
        if (received <= 0)
            return -1;
        // Messages with another keyword, and replies that skip refuses, are dropped, and the loop
        // goes on toward the same deadline.
        if (hasKeyword(rx, received, keyword) && !(skip && skip(rx, received)))
            return received;
    }
}

bool isBootloaderReply(const uint8_t* message, int length)
{
    return hasKeyword(message, length, retFwStatusKeyword) || hasKeyword(message, length, retFwInfoKeyword) ||
           hasKeyword(message, length, retWriteFlashKeyword);
}

int sendRequest(MVDevice* device, int sessionId, const uint8_t* request, int length,
                const ReplyObserver& dropped)
{
    // The predicate returns true only for bootloader replies, showing each to dropped first; other
    // messages get false.
    device->discardQueued(static_cast<unsigned>(sessionId),
                          [&dropped](const std::vector<uint8_t>& message)
                          {
                              const int size = static_cast<int>(message.size());
                              if (!isBootloaderReply(message.data(), size))
                                  return false;
                              if (dropped)
                                  dropped(message.data(), size);
                              return true;
                          });
    return device->send(request, length);
}

bool parseRetFwStatus(const uint8_t* message, int length, uint8_t* status)
{
    // The status byte sits ahead of the closing F7.
    if (!hasKeyword(message, length, retFwStatusKeyword) || length < retFwStatusLength)
        return false;
    *status = message[retFwStatusStatusOffset];
    return true;
}

int decodeRetFwInfo(const uint8_t* message, int length, FirmwareInfoBlock* info)
{
    decodeFirmwareInfoBlock(nullptr, 0, info);
    if (!hasKeyword(message, length, retFwInfoKeyword))
        return -1;

    constexpr int dataStart = retFwInfoDataOffset;
    int end = dataStart;
    // The packed data runs up to the first F7, or to the end of the message when none is found.
    while (end < length && message[end] != sysexEnd)
        ++end;
    uint8_t work[bufferSize];
    // Capped at bufferSize, so no more bytes are handed to the unpacking than work holds.
    const int packed = end - dataStart > bufferSize ? bufferSize : end - dataStart;
    const unsigned decoded = decodeSevenBit(message + dataStart, work, static_cast<unsigned>(packed));
    decodeFirmwareInfoBlock(work, decoded, info);
    return static_cast<int>(decoded);
}

int retWriteFlashResult(const uint8_t* message, int length)
{
    if (!hasKeyword(message, length, retWriteFlashKeyword) || length <= retWriteFlashResultOffset)
        return 0;
    return message[retWriteFlashResultOffset];
}

bool retWriteFlashEchoes(const uint8_t* message, int length, const uint8_t* request)
{
    // length > 18 ensures the four echo bytes 14-17 lie inside the message before they are
    // compared.
    return hasKeyword(message, length, retWriteFlashKeyword) && length > retWriteFlashResultOffset &&
           std::memcmp(message + retWriteFlashEchoOffset, request + writeFlashOffsetOffset,
                       writeFlashOffsetBytes) == 0;
}

} // namespace bootloader

using namespace bootloader;

bool readFwStatus(MVDevice* device, int sessionId, uint8_t* tx, uint8_t* rx, uint8_t* status, int timeoutMs,
                  const std::atomic<bool>* stop)
{
    if (device == nullptr)
        return false;
    const int n = buildGetFwStatus(tx);
    if (sendRequest(device, sessionId, tx, n) == -1)
        return false;
    // rx must hold bufferSize bytes, the capacity that waitForReply is given.
    const int received =
        waitForReply(device, sessionId, rx, bufferSize, retFwStatusKeyword, timeoutMs, nullptr, stop);
    // A reply with the keyword but no status byte still fails here, so *status is written only
    // from a well-formed reply.
    return received > 0 && parseRetFwStatus(rx, received, status);
}

namespace
{
// The information read, with or without its lines.
bool readInfo(MVDevice* device, int sessionId, uint8_t* tx, uint8_t* rx, FirmwareInfoBlock* info,
              int timeoutMs, int* decodedBytes, bool printLines, const std::atomic<bool>* stop)
{
    // Zeroed before any early return, so a null device or a failed send also leaves *info zero and
    // *decodedBytes 0.
    decodeFirmwareInfoBlock(nullptr, 0, info);
    if (decodedBytes != nullptr)
        *decodedBytes = 0;
    if (device == nullptr)
        return false;
    const int n = buildGetFwInfo(tx);
    if (printLines)
        std::cout << "Sending GetFwInfo command" << std::endl;
    if (sendRequest(device, sessionId, tx, n) == -1)
        return false;
    if (printLines)
        std::cout << "Sent GetFwInfo command" << std::endl;
    const int received =
        waitForReply(device, sessionId, rx, bufferSize, retFwInfoKeyword, timeoutMs, nullptr, stop);
    if (received <= 0)
    {
        if (printLines)
            std::cout << "Cannot read RetFwInfo data!" << std::endl;
        return false;
    }
    const int decoded = decodeRetFwInfo(rx, received, info);
    if (decodedBytes != nullptr && decoded >= 0)
        *decodedBytes = decoded;
    return decoded >= 0;
}
} // namespace

bool readFwInfo(MVDevice* device, int sessionId, uint8_t* tx, uint8_t* rx, FirmwareInfoBlock* info,
                int timeoutMs, int* decodedBytes)
{
    return readInfo(device, sessionId, tx, rx, info, timeoutMs, decodedBytes, true, nullptr);
}

bool queryFwInfo(MVDevice* device, int sessionId, uint8_t* tx, uint8_t* rx, FirmwareInfoBlock* info,
                 int timeoutMs, int* decodedBytes, const std::atomic<bool>* stop)
{
    return readInfo(device, sessionId, tx, rx, info, timeoutMs, decodedBytes, false, stop);
}
