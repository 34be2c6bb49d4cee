/*
 * Runs a firmware update on one amplifier. The image is loaded and checked; then the amplifier is
 * switched into its bootloader and read, and the image is checked against it. The image is then
 * sent block by block, and the amplifier is restarted and must come back running the image's
 * version. Restarts go through the before- and after-flash callbacks, which reopen the device;
 * reopen and readUntilAnswered share comeBackDeadline, which bounds the reads after each restart.
 * Every failure sets error, and a stop also sets stoppedAt. Through OffsetEchoLearning the block
 * loop learns whether replies echo the offset, and writes again the blocks whose acceptance it
 * cannot tie to them.
 */
#include "device/FirmwareUpdateSession.h"

#include "common/LittleEndianWord.h"
#include "device/DeviceText.h"
#include "device/FirmwareFileReader.h"
#include "device/FirmwareImageCheck.h"
#include "device/MVDevice.h"
#include "device/OffsetEchoLearning.h"
#include "device/SessionError.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
void sleepMs(uint32_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string versionText(const uint8_t* v)
{
    std::ostringstream text;
    text << unsigned(v[0]) << '.' << unsigned(v[1]) << '.' << unsigned(v[2]) << '.' << unsigned(v[3]);
    return text.str();
}

// Why a device callback could not reopen the device, as one line; after says
// which restart ("after the restart", "after the update").
std::string notBackLine(const MVDevice* device, const std::string& after)
{
    if (device->getLastOpenFailure() == MVDevice::OpenFailure::Ambiguous)
        return "Two amplifiers of the same name are connected " + after + ": neither was opened";
    return "The amplifier did not come back " + after;
}

} // namespace

bool FirmwareUpdateSession::doRun(MVDevice*, int)
{
    return true;
}

void FirmwareUpdateSession::setBeforeFlashCallback(DeviceCallback callback, void* user)
{
    beforeFlashCallback = callback;
    beforeFlashUser = user;
}

void FirmwareUpdateSession::setAfterFlashCallback(DeviceCallback callback, void* user)
{
    afterFlashCallback = callback;
    afterFlashUser = user;
}

void FirmwareUpdateSession::setProgressCallback(ProgressCallback callback, void* user)
{
    progressCallback = callback;
    progressUser = user;
}

bool FirmwareUpdateSession::fail(int code)
{
    error = code;
    return false;
}

bool FirmwareUpdateSession::stopAt(StopPoint point, int code)
{
    stoppedAt = point;
    return fail(code);
}

bool FirmwareUpdateSession::run(MVDevice* device)
{
    if (device == nullptr)
        return fail(SessionError::NoDevice);
    const int id = device->getOwnSessionId();
    if (id == -1)
        return fail(SessionError::NoSession);

    // The image is settled before the first message, so a bad file or image
    // leaves the amplifier untouched. A file's bytes are held for this run.
    FirmwareFileReader file(image);
    // The image is settled here; on failure prepareImage has already set error.
    if (!prepareImage(file))
        return false;
    // A stop before any traffic is recorded at BeforeTraffic: the amplifier has not been touched.
    if (stopRequested())
        return stopAt(StopPoint::BeforeTraffic, SessionError::GetFwStatusFailed);

    std::cout << "Get FW SID: " << id << std::endl;
    bool statusCleared = false;
    // statusCleared reports whether SetFwStatus 0 went out, which later decides whether a wrong
    // image means restoring the old firmware.
    if (!switchToBootloader(device, id, statusCleared))
        return false;
    // A stop now is told apart by whether the restart was asked for: Restarting if the status was
    // cleared, Switching otherwise.
    if (stopRequested())
        return statusCleared ? stopAt(StopPoint::Restarting, SessionError::CallbackRefused)
                             : stopAt(StopPoint::Switching, SessionError::SetFwStatusFailed);

    std::cout << "Will sleep for " << phaseDelayMs << " ms" << std::endl;
    sleepMs(phaseDelayMs);

    FirmwareInfoBlock info;
    int infoBytes = 0;
    if (!readDeviceInfo(device, id, info, infoBytes))
        return false;
    const std::string wrongDevice = checkImageForDevice(image, imageSize, info, infoBytes);
    // A non-empty text is the reason the image does not fit this amplifier; nothing has been
    // flashed yet.
    if (!wrongDevice.empty())
    {
        std::cout << wrongDevice << std::endl;
        // Back to the firmware the amplifier ran when the run found it.
        error = SessionError::FileOpenFailed;
        // Only an amplifier this run switched into its bootloader is sent back to its firmware;
        // one found there already is left as it is.
        if (statusCleared)
            restoreFirmware(device, id);
        return false;
    }

    // run does not look at the sector check's outcome: a mismatch is recorded in sectorTable, but
    // the flash goes on.
    checkSectors(image, imageSize, &info);
    sleepMs(phaseDelayMs);

    if (!flashImage(device, id, image, imageSize))
        return fail(SessionError::WriteFlashFailed);
    // SetFwStatus 1 asks the amplifier to restart into the new firmware.
    if (!writeFwStatus(device, 1))
        return fail(SessionError::SetFwStatusFailed);
    inBootloader = false;
    sleepMs(phaseDelayMs);
    uint8_t imageVersion[4];
    // The expected version is copied before file.release(), after which a file's bytes are no
    // longer held for this run.
    std::memcpy(imageVersion, image + FirmwareInfoBlock::imageVersionOffset, sizeof imageVersion);
    file.release();

    // Only an amplifier that comes back running the image's firmware shows
    // that the update took.
    if (comeBackRunning(device, id, "update", imageVersion))
        return true;
    return stopRequested() ? stopAt(StopPoint::ComingBack, SessionError::CallbackRefused)
                           : fail(SessionError::CallbackRefused);
}

bool FirmwareUpdateSession::waitUnlessStopped(std::chrono::steady_clock::time_point until) const
{
    using Clock = std::chrono::steady_clock;
    // How often the wait looks at the stop request.
    constexpr auto pollInterval = std::chrono::milliseconds(10);
    // With a stop flag, this sleeps in 10 ms steps so a stop ends the wait within about 10 ms;
    // without one, it sleeps the whole remainder at once. Returns false on a stop and true once
    // until is reached.
    for (;;)
    {
        if (stopRequested())
            return false;
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        std::this_thread::sleep_for(stopRequest != nullptr ? std::min<Clock::duration>(left, pollInterval)
                                                           : left);
    }
}

std::chrono::steady_clock::time_point FirmwareUpdateSession::startComeBack()
{
    // Shared with readUntilAnswered, which bounds each read's wait and the whole retry loop by
    // this deadline.
    comeBackDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(comeBackMs);
    comeBackStarted = true;
    return comeBackDeadline;
}

bool FirmwareUpdateSession::reopen(MVDevice* device, DeviceCallback callback, void* user)
{
    // A callback may start the come-back clock itself through startComeBack. Otherwise the clock
    // starts when the callback returns, so the callback's own time is not charged against
    // comeBackMs.
    comeBackStarted = false;
    const bool back = callback == nullptr || callback(device, this, user);
    if (!comeBackStarted)
        startComeBack();
    return back;
}

bool FirmwareUpdateSession::readUntilAnswered(const std::function<bool(int timeoutMs)>& read)
{
    using Clock = std::chrono::steady_clock;
    // A read that fails at once (its request not sent) is tried again after
    // this pause.
    constexpr auto retryPause = std::chrono::milliseconds(250);
    for (;;)
    {
        if (stopRequested())
            return false;
        const auto started = Clock::now();
        // A timeoutMs of 0 or less is passed unchanged. A positive one is cut to the time left
        // before comeBackDeadline, but to at least 1 ms: with timeoutMs 2000 and 600.2 ms left,
        // the read waits 601 ms.
        int waitMs = timeoutMs;
        if (timeoutMs > 0)
        {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(comeBackDeadline - started).count();
            waitMs = static_cast<int>(std::clamp<int64_t>(left, 1, timeoutMs));
        }
        if (read(waitMs))
            return true;
        // A failed read is tried again 250 ms after it started, never past the deadline. A read
        // that used up more than 250 ms is retried at once if time is left. The loop ends false on
        // a stop or once the deadline has passed.
        if (!waitUnlessStopped(std::min(started + retryPause, comeBackDeadline)) ||
            Clock::now() >= comeBackDeadline)
            return false;
    }
}

bool FirmwareUpdateSession::comeBackRunning(MVDevice* device, int id, const char* phase,
                                            const uint8_t* version)
{
    const std::string after = std::string("after the ") + phase;
    const std::string from = std::string("The amplifier came back from the ") + phase;
    // reopen also starts comeBackDeadline, so both reads below share one comeBackMs budget.
    if (!reopen(device, afterFlashCallback, afterFlashUser))
    {
        if (!stopRequested())
            std::cout << notBackLine(device, after) << std::endl;
        return false;
    }
    uint8_t status = 0;
    if (!readUntilAnswered(
            [&](int waitMs)
            { return readFwStatus(device, id, txBuffer, rxBuffer, &status, waitMs, stopRequest); }))
    {
        if (!stopRequested())
            std::cout << "The amplifier did not answer " << after << std::endl;
        return false;
    }
    // inBootloader follows what the amplifier reports, so a caller can see where it was left.
    inBootloader = status == 0;
    // Status 0 means still in the bootloader and 1 running firmware; any other value is reported
    // by number.
    if (status != 1)
    {
        std::cout << from
                  << (status == 0
                          ? std::string(" still in its bootloader")
                          : " in status " + std::to_string(status) + " instead of running its firmware")
                  << std::endl;
        return false;
    }
    // A restore passes no version, so running any firmware is enough there.
    if (version == nullptr)
        return true;
    FirmwareInfoBlock info;
    if (!readUntilAnswered(
            [&](int waitMs)
            { return queryFwInfo(device, id, txBuffer, rxBuffer, &info, waitMs, nullptr, stopRequest); }))
    {
        if (!stopRequested())
            std::cout << "The amplifier did not answer " << after << std::endl;
        return false;
    }
    if (std::memcmp(info.firmwareVersion, version, sizeof info.firmwareVersion) != 0)
    {
        std::cout << from << " running firmware " << versionText(info.firmwareVersion)
                  << " instead of the image's " << versionText(version) << std::endl;
        return false;
    }
    return true;
}

bool FirmwareUpdateSession::prepareImage(FirmwareFileReader& file)
{
    // With loadFromFile, imageSize is taken from the file just read; a refusal text is printed and
    // ends the run as FileOpenFailed.
    if (loadFromFile)
    {
        const std::string refused = file.read(firmwarePath);
        if (!refused.empty())
        {
            std::cout << refused << std::endl;
            return fail(SessionError::FileOpenFailed);
        }
        imageSize = file.size();
    }
    // An empty image is refused before any message, and so is one of 2^28 bytes or more, which
    // four 7-bit offset groups cannot address.
    if (image == nullptr || imageSize <= 0 || imageSize >= bootloader::maxImageSize)
        return fail(SessionError::WriteFlashFailed);
    const std::string refused = checkFirmwareImage(image, imageSize);
    if (!refused.empty())
    {
        std::cout << refused << std::endl;
        return fail(SessionError::FileOpenFailed);
    }
    return true;
}

bool FirmwareUpdateSession::switchToBootloader(MVDevice* device, int id, bool& statusCleared)
{
    uint8_t status = 0;
    // This first read uses the plain timeoutMs and no stop flag, and lies outside any come-back
    // budget.
    if (!readFwStatus(device, id, txBuffer, rxBuffer, &status, timeoutMs))
        return fail(SessionError::GetFwStatusFailed);
    std::printf("Get FW Status: %d\n", status);
    std::fflush(stdout);
    // Any status other than 1 is taken as the bootloader already: nothing is switched, and
    // statusCleared stays false.
    inBootloader = status != 1;
    if (status != 1)
        return true;

    if (stopRequested())
        return stopAt(StopPoint::Switching, SessionError::SetFwStatusFailed);
    if (!writeFwStatus(device, 0))
        return fail(SessionError::SetFwStatusFailed);
    statusCleared = true;
    inBootloader = false; // told to restart into it, not seen there yet
    std::cout << "Set FW Status as 0" << std::endl;
    if (!reopen(device, beforeFlashCallback, beforeFlashUser))
    {
        if (stopRequested())
            return stopAt(StopPoint::Restarting, SessionError::CallbackRefused);
        std::cout << notBackLine(device, "after the restart") << std::endl;
        return fail(SessionError::CallbackRefused);
    }
    // Any amplifier of the name may have answered the reopen: only one in its
    // bootloader is the one switched.
    if (!readUntilAnswered(
            [&](int waitMs)
            { return readFwStatus(device, id, txBuffer, rxBuffer, &status, waitMs, stopRequest); }))
    {
        if (stopRequested())
            return stopAt(StopPoint::Restarting, SessionError::CallbackRefused);
        std::cout << "The amplifier did not answer after the restart" << std::endl;
        return fail(SessionError::CallbackRefused);
    }
    inBootloader = status == 0;
    if (status == 0)
        return true;
    std::cout << "The amplifier that answered after the restart is not in its bootloader (status "
              << unsigned(status) << "): no block was sent" << std::endl;
    return fail(SessionError::CallbackRefused);
}

bool FirmwareUpdateSession::readDeviceInfo(MVDevice* device, int id, FirmwareInfoBlock& info, int& infoBytes)
{
    if (!readFwInfo(device, id, txBuffer, rxBuffer, &info, timeoutMs, &infoBytes))
        return fail(SessionError::GetFwInfoFailed);
    std::printf("Got FW Info:\n");
    // The name field has a fixed size and is copied by that full size, then sanitised before
    // printing.
    const std::string name(reinterpret_cast<const char*>(info.deviceName), sizeof info.deviceName);
    std::printf("Device Name: %s\n", sanitiseDeviceText(name).c_str());
    std::printf("Bootloader Version: %d.%d.%d.%d\n", info.bootloaderVersion[0], info.bootloaderVersion[1],
                info.bootloaderVersion[2], info.bootloaderVersion[3]);
    std::printf("FW Version: %d.%d.%d.%d\n", info.firmwareVersion[0], info.firmwareVersion[1],
                info.firmwareVersion[2], info.firmwareVersion[3]);
    std::printf("FW Length: %d\n", static_cast<int>(info.firmwareLength));
    std::printf("Checksum: %d\n", static_cast<int>(info.checksum));
    for (std::size_t k = 0; k < printedSectorCount; ++k)
        std::printf("Sector len: %d & checksum: %d\n", static_cast<int>(info.sectors[k].length),
                    static_cast<int>(info.sectors[k].checksum));
    std::fflush(stdout);
    return true;
}

void FirmwareUpdateSession::restoreFirmware(MVDevice* device, int id)
{
    // If SetFwStatus 1 cannot be sent, the amplifier stays in its bootloader and nothing more is
    // tried.
    if (!writeFwStatus(device, 1))
        return;
    inBootloader = false;
    sleepMs(phaseDelayMs);
    // A failed come-back is recorded as a stop at Restoring only when a stop was requested; error
    // stays as run set it.
    if (!comeBackRunning(device, id, "restore", nullptr) && stopRequested())
        stoppedAt = StopPoint::Restoring;
}

bool FirmwareUpdateSession::writeFwStatus(MVDevice* device, uint8_t value)
{
    if (device == nullptr)
        return false;
    const int n = bootloader::buildSetFwStatus(txBuffer, value);
    return bootloader::sendRequest(device, device->getOwnSessionId(), txBuffer, n) != -1;
}

int FirmwareUpdateSession::writeBlock(MVDevice* device, int sessionId, const uint8_t* data, int64_t size,
                                      int64_t offset, bootloader::OffsetEchoLearning& learning)
{
    // Zeroed so txBuffer holds nothing beyond the request; the filter compares its offset bytes
    // 11-14 with each reply.
    std::memset(txBuffer, 0, sizeof txBuffer);
    const int length = bootloader::buildWriteFlash(txBuffer, data, size, offset);
    // Replies dropped from the queue before each send are still shown to the learning, so a late
    // one can still prove a block written.
    const bootloader::ReplyObserver observe = [&learning](const uint8_t* reply, int replyLength)
    { learning.observe(reply, replyLength); };
    // Every reply is shown to the learning first. Once the amplifier is known
    // to echo offsets, a reply naming another block is a late or repeated
    // answer to that block: skipped, and the wait goes on to its deadline.
    int skipped = 0;
    const bootloader::ReplyFilter filter = [this, &learning, &skipped](const uint8_t* reply, int replyLength)
    {
        learning.observe(reply, replyLength);
        offsetsEchoed = offsetsEchoed || learning.echoes();
        // A reply is kept in three cases: echoing is not established, the reply is too short to
        // carry echo bytes, or its bytes 14-17 match this request's offset.
        if (!learning.echoes() || replyLength <= bootloader::retWriteFlashResultOffset ||
            bootloader::retWriteFlashEchoes(reply, replyLength, txBuffer))
            return false;
        ++staleRepliesSkipped;
        ++skipped;
        return true;
    };
    // Two replies with a result other than 1 end the block as failed; retries after a stale-only
    // wait do not count as refusals. A refusal followed by a success returns on the second send.
    for (int refusals = 0; refusals < 2;)
    {
        sleepMs(packetDelayMs);
        if (bootloader::sendRequest(device, sessionId, txBuffer, length, observe) == -1)
            return -1;
        learning.sent(offset);
        std::memset(rxBuffer, 0, sizeof rxBuffer);
        // Reset for each send, so the received <= 0 branch can tell a stale-only wait from a plain
        // timeout.
        skipped = 0;
        const int received = bootloader::waitForReply(device, sessionId, rxBuffer, bootloader::bufferSize,
                                                      bootloader::retWriteFlashKeyword, timeoutMs, filter);
        if (received <= 0)
        {
            // Only replies naming other blocks came: the echo was a wrong
            // guess (an amplifier may name a page there, or refuse with
            // zeros) or this request was lost. Either way the amplifier is
            // taken not to echo from now on, and the block is sent again at
            // once; nothing is skipped afterwards, so this happens once a run
            // at most.
            if (skipped == 0)
                return -1;
            ++staleOnlyWaits;
            learning.assumeNoEcho();
            continue;
        }
        // On success the reply's length is returned, and the reply stays in rxBuffer for
        // flashImage's echo check.
        if (bootloader::retWriteFlashResult(rxBuffer, received) == 1)
            return received;
        ++refusals;
    }
    return -1;
}

bool FirmwareUpdateSession::flashImage(MVDevice* device, int sessionId, const uint8_t* data, int64_t size)
{
    // An empty image has no block and succeeds without traffic.
    if (size <= 0)
        return true;
    if (device == nullptr || data == nullptr || size >= bootloader::maxImageSize)
        return false;

    offsetsEchoed = false;
    staleRepliesSkipped = 0;
    blocksRewritten = 0;
    staleOnlyWaits = 0;
    blocksLeftByLateProof = 0;
    constexpr int64_t blockBytes = bootloader::blockDataSize;
    // The offset of the last block: for 708,859 bytes, 708,858 / 256 * 256 = 708,608, block 2,768
    // of 2,769.
    const int64_t lastOffset = (size - 1) / blockBytes * blockBytes;
    bootloader::OffsetEchoLearning learning;
    // Blocks whose taken reply, while the echo was unknown, did not name them.
    std::vector<int64_t> unconfirmed;
    // Once the amplifier is known to echo, each of them must have had a
    // "RetWriteFlash" 1 naming it, or be written again until one does. Blocks
    // are written in order: again only within two blocks of the highest
    // written, and after the last block's first write only the last. A block
    // that proof came too late for is left as it is: its reply was taken as
    // an amplifier that does not echo has its replies taken.
    const auto confirmWritten = [&](int64_t highest)
    {
        // Once the amplifier is proved not to echo, the pending list is dropped; the replies taken
        // for those blocks stand.
        if (learning.verdict() == bootloader::OffsetEchoLearning::Verdict::DoesNotEcho)
            unconfirmed.clear();
        if (!learning.echoes())
            return true;
        offsetsEchoed = true;
        // Only the highest block and the two before it may be written again: with highest at
        // 2,560, the lowest is 2,048. Once highest is the last block, only that block may be.
        const int64_t lowest = highest == lastOffset ? lastOffset : highest - 2 * blockBytes;
        for (const int64_t again : unconfirmed)
        {
            if (!learning.echoes()) // proved wrong by a reply since
                break;
            // A block that some reply has proved written since needs no second write.
            if (learning.writtenByAReply(again))
                continue;
            if (again < lowest)
            {
                ++blocksLeftByLateProof;
                continue;
            }
            ++blocksRewritten;
            if (writeBlock(device, sessionId, data, size, again, learning) <= 0)
                return false;
        }
        unconfirmed.clear();
        return true;
    };

    for (int64_t offset = 0; offset < size; offset += blockBytes)
    {
        // Stops between blocks only: the block before has had its reply.
        if (stopRequested())
        {
            stoppedAt = StopPoint::Writing;
            blocksWritten = static_cast<int>(offset / blockBytes);
            blockCount = static_cast<int>(lastOffset / blockBytes + 1);
            return false;
        }
        const int received = writeBlock(device, sessionId, data, size, offset, learning);
        if (received <= 0)
            return false;
        // Set after an accepted block, because a WriteFlash reply of 1 shows the amplifier is in
        // its bootloader.
        inBootloader = true;
        // While the echo is undecided, a block whose taken reply did not carry its offset is kept
        // for proof; a block whose reply matched needs none.
        if (learning.verdict() == bootloader::OffsetEchoLearning::Verdict::Unknown &&
            !bootloader::retWriteFlashEchoes(rxBuffer, received, txBuffer))
            unconfirmed.push_back(offset);
        if (!confirmWritten(offset))
            return false;

        // Progress in whole percent of bytes written: after block 0 of 708,859 bytes, 256 * 100 /
        // 708,859 = 0.
        const int64_t done = std::min(offset + blockBytes, size);
        if (progressCallback != nullptr)
            progressCallback(device, this, static_cast<int>(done * 100 / size), progressUser);
    }
    // Replies that came after the last block was taken may still show it.
    if (!unconfirmed.empty())
    {
        // Bootloader replies still queued are handed to the learning and removed, so a late echo
        // can confirm pending blocks before the final check.
        device->discardQueued(static_cast<unsigned>(sessionId),
                              [&learning](const std::vector<uint8_t>& message)
                              {
                                  const int length = static_cast<int>(message.size());
                                  if (!bootloader::isBootloaderReply(message.data(), length))
                                      return false;
                                  learning.observe(message.data(), length);
                                  return true;
                              });
        // With the last offset as highest, only the last block can be written again; earlier
        // pending blocks count as left by late proof.
        return confirmWritten(lastOffset);
    }
    return true;
}

void FirmwareUpdateSession::checkSectors(const uint8_t* data, int64_t size, const FirmwareInfoBlock* info)
{
    // Cleared first, so a null info leaves an all-zero table.
    for (auto& entry : sectorTable)
        entry = SectorCheckEntry{0, 0, 0};
    if (info == nullptr)
        return;

    constexpr int sectors = static_cast<int>(FirmwareInfoBlock::sectorCount);
    int64_t first[sectors];
    int64_t last[sectors];
    int64_t begin = 0;
    for (int k = 0; k < sectors; ++k)
    {
        first[k] = begin;
        // Sector lengths count 32-bit words: a length of 1,024 starting at byte 0 spans bytes 0 to
        // 4,095, and the next sector begins at 4,096.
        last[k] = begin + 4 * static_cast<int64_t>(info->sectors[k].length) - 1;
        sectorTable[k].firstByte = static_cast<uint32_t>(first[k]);
        sectorTable[k].lastByte = static_cast<uint32_t>(last[k]);
        begin = last[k] + 1;
    }

    constexpr int64_t infoBegin = FirmwareInfoBlock::imageOffset;
    constexpr int64_t infoEnd = infoBegin + FirmwareInfoBlock::size;
    // Only whole words are summed: a trailing 1 to 3 bytes are ignored, so a 10-byte image gives
    // 8.
    const int64_t wordBytes = data != nullptr && size > 0 ? size - size % 4 : 0;

    uint32_t total = 0;
    uint32_t sum = 0;
    int k = 0;
    auto closeSector = [&]()
    {
        // The sum of sector k's words is compared with its stored checksum, then the next sector
        // starts with a fresh sum.
        sectorTable[k].mismatch = sum != info->sectors[k].checksum ? 1 : 0;
        ++k;
        sum = 0;
    };
    for (int64_t off = 0; off < wordBytes; off += 4)
    {
        // Every sector ending before this word is closed, including one of length 0, whose sum of
        // 0 is compared with its checksum.
        while (k < sectors && off > last[k])
            closeSector();
        // Words inside the info block's range are left out of both sums.
        if (off >= infoBegin && off < infoEnd)
            continue;
        const uint32_t word = readLe32(data + off);
        total += word;
        // Words past the last sector still count toward the whole-image total.
        if (k < sectors)
            sum += word;
    }
    // The sector holding the image's last whole word closes there.
    if (wordBytes > 0 && k < sectors && first[k] <= wordBytes - 4)
        closeSector();

    sectorTable[0].mismatch = total != info->checksum ? 1 : 0;
}
