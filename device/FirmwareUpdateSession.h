#pragma once

#include "device/Bootloader.h"
#include "device/FirmwareInfoBlock.h"
#include "device/MVDeviceSession.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace bootloader
{
class OffsetEchoLearning;
}
class FirmwareFileReader;
class MVDevice;

// Writes one firmware image to the amplifier through its bootloader:
//  1. "GetFwStatus"; on status 1, "SetFwStatus" 0 and the before-flash callback;
//  2. "GetFwInfo" (the device's FirmwareInfoBlock);
//  3. the image's sector check (informational only);
//  4. "WriteFlash" for every 256-byte block, each resent once when refused
//     (see flashImage for replies that answer another block);
//  5. "SetFwStatus" 1 and the after-flash callback.
// A firmware file is read whole (FirmwareFileReader) and the image checked
// (checkFirmwareImage: its info block, length and checksum) before any device
// traffic, so a bad file or image sends nothing: error 15 with one line
// saying why. An image whose device name differs from the amplifier's,
// unless the amplifier's is blank, or for an amplifier whose info reply is
// too short to hold a name, is refused after step 2 with 15, sending none of
// it; when step 1 sent "SetFwStatus" 0, "SetFwStatus" 1 and the after-flash
// callback follow, and the restore is confirmed like the end of an update.
// The amplifier is confirmed after each restart, with reads that print
// nothing: after the before-flash callback it must report status 0 (another
// amplifier of the name, still running its firmware, may have answered the
// reopen), and after the after-flash callback status 1 and the image's
// firmware version. The update counts only when the after-flash callback
// succeeds and that confirmation holds; otherwise error 13, with one line
// saying what answered. A slow amplifier is waited for: the device
// callback's retries and the confirming reads, each repeated until answered,
// share one deadline, comeBackMs after the callback's wait
// (startComeBack). The run works on the device's own session id, and awaits
// each bootloader reply timeoutMs. The owner fills the fields, runs it once
// and destroys it. A run asked to stop (stopRequest) stops at its next
// check, after the reply it awaits (a confirming read's wait ends at once),
// and says where in stoppedAt.
class FirmwareUpdateSession : public MVDeviceSession
{
public:
    // Called on the run's thread; false stops the run with error 13 (after
    // the flash: the amplifier did not come back).
    using DeviceCallback = bool (*)(MVDevice* device, FirmwareUpdateSession* session, void* user);
    // Called after every written block with a percentage from 0 to 100 that
    // never decreases.
    using ProgressCallback = void (*)(MVDevice* device, FirmwareUpdateSession* session, int percent,
                                      void* user);

    FirmwareUpdateSession() = default;
    ~FirmwareUpdateSession() override = default;

    // The whole update: true, or false with the SessionError in error.
    bool run(MVDevice* device) override;
    // Not used: run does the work.
    bool doRun(MVDevice* device, int sessionId) override;

    void setBeforeFlashCallback(DeviceCallback callback, void* user);
    void setAfterFlashCallback(DeviceCallback callback, void* user);
    void setProgressCallback(ProgressCallback callback, void* user);

    // Sends "SetFwStatus" value; true unless the send reports -1. No reply is
    // awaited.
    bool writeFwStatus(MVDevice* device, uint8_t value);
    // Writes the image block by block on sessionId, in order. True when
    // every block was written (an empty image sends nothing); false at once
    // when a block cannot be sent, gets no "RetWriteFlash", or is refused
    // twice, and for a null image or one of 2^28 bytes or more (nothing
    // sent). A stop requested ends it ahead of the next block (stoppedAt
    // Writing).
    // Whether the amplifier echoes each block's offset bytes in its reply is
    // learnt from proof only (OffsetEchoLearning). Until it is known to, the
    // reply that comes is taken: on an amplifier that does not echo, the link
    // carries each block once, again only right after a refusal. Once it
    // is known (offsetsEchoed), a reply naming another block is skipped and
    // counted in staleRepliesSkipped, the wait going on to its deadline; and
    // a block whose reply, taken before, named another is written again
    // (blocksRewritten) until a reply names it, unless a "RetWriteFlash" 1
    // naming it came meanwhile. Blocks are written again only within two
    // blocks of the highest written, and after the last block's first write
    // only the last; a block that proof reached too late for is left as it
    // is (blocksLeftByLateProof). The echo is a guess the bytes' meaning does
    // not promise: a wait that ends with only skipped replies sends its block
    // again at once and takes every reply as it comes for the rest of the
    // run (staleOnlyWaits, at most 1). A wait in which no reply came at all
    // fails the flash.
    bool flashImage(MVDevice* device, int sessionId, const uint8_t* data, int64_t size);
    // Fills sectorTable from info and the image's words; every read stays
    // inside the image and the table. Entry 0 ends up holding the whole-image
    // verdict (total sum against info->checksum). Informational only.
    void checkSectors(const uint8_t* data, int64_t size, const FirmwareInfoBlock* info);

    // Path of the firmware file as UTF-8; used only with loadFromFile.
    std::string firmwarePath;
    uint8_t txBuffer[bootloader::bufferSize] = {};
    uint8_t rxBuffer[bootloader::bufferSize] = {};
    SectorCheckEntry sectorTable[FirmwareInfoBlock::sectorCount] = {};
    ProgressCallback progressCallback = nullptr;
    void* progressUser = nullptr;
    // The image to write. During a run from a file it points to the loaded
    // bytes; after that run it is null again (the bytes are released).
    const uint8_t* image = nullptr;
    int imageSize = 0;
    bool loadFromFile = false;
    // Slept before the information read, before the first block and after
    // "SetFwStatus" 1.
    uint32_t phaseDelayMs = 0;
    // Slept before every "WriteFlash" send and resend.
    uint32_t packetDelayMs = 0;
    DeviceCallback beforeFlashCallback = nullptr;
    void* beforeFlashUser = nullptr;
    DeviceCallback afterFlashCallback = nullptr;
    void* afterFlashUser = nullptr;
    // Learnt by flashImage: whether the amplifier was known to echo offsets,
    // how many replies naming another block it skipped for that reason, how
    // many blocks it sent again for that reason, answered or not, how many
    // waits ended with only such replies (the block sent again, the echo
    // dropped), and how many blocks whose reply named another it left as they
    // were because the echo was proved too late to write them again in order.
    bool offsetsEchoed = false;
    int staleRepliesSkipped = 0;
    int blocksRewritten = 0;
    int staleOnlyWaits = 0;
    int blocksLeftByLateProof = 0;

    // How long a restarting amplifier may take, once the device callback's
    // wait has ended, to open again and answer the confirming reads.
    static constexpr int defaultComeBackMs = 20000;
    int comeBackMs = defaultComeBackMs;
    // Called by a device callback when its wait ends: starts the deadline
    // that its retries of MVDevice::open and the confirming reads share, and
    // returns it. A callback that does not call it has the deadline start
    // when it returns.
    std::chrono::steady_clock::time_point startComeBack();

    // Where a run asked to stop stopped, and the error it left.
    enum class StopPoint
    {
        None,
        BeforeTraffic, // before "GetFwStatus": nothing sent (11)
        Switching,     // after the status read, before "SetFwStatus" 0 (12)
        Restarting,    // in or after the before-flash callback (13)
        Writing,       // ahead of a block: blocksWritten of blockCount written (16)
        ComingBack,    // in the after-flash callback, after "SetFwStatus" 1 (13)
        Restoring,     // coming back to its firmware after the image was refused (15)
    };
    // May be set from any thread or a signal handler while the run lasts;
    // null: the run never stops early.
    const std::atomic<bool>* stopRequest = nullptr;
    StopPoint stoppedAt = StopPoint::None;
    int blocksWritten = 0;
    int blockCount = 0;
    // The last the run saw of the amplifier says it is in its bootloader: a
    // status read other than 1 at the start, 0 after a restart, or a
    // "RetWriteFlash" since. False once a "SetFwStatus" has gone out, until
    // a read after the restart says so again.
    bool inBootloader = false;

    bool stopRequested() const { return stopRequest != nullptr && stopRequest->load(); }
    // Waits until the time point, or less when a stop is requested meanwhile;
    // false then. Any thread; a device callback's waits use it.
    bool waitUnlessStopped(std::chrono::steady_clock::time_point until) const;

    // The most reply waits a run may spend between two of its stop checks:
    // in flashImage, a block's two writes and the run's one stale-only wait,
    // then two blocks written again, twice each.
    static constexpr int maxReplyWaitsBetweenStops = 7;

    // The lines of the device's info block name this many sectors.
    static constexpr std::size_t printedSectorCount = 7;

private:
    // The run's steps: each leaves its error code and returns false on failure.
    // Reads the file into file (when asked) and checks the image.
    bool prepareImage(FirmwareFileReader& file);
    // "GetFwStatus"; on status 1, "SetFwStatus" 0 (statusCleared), the
    // before-flash callback, and the amplifier confirmed in its bootloader:
    // "GetFwStatus" must report 0, else 13 with one line.
    bool switchToBootloader(MVDevice* device, int id, bool& statusCleared);
    // Runs a device callback (may be null) around a restart, the come-back
    // deadline starting when its wait ends. False when it returned false.
    bool reopen(MVDevice* device, DeviceCallback callback, void* user);
    // Repeats a confirming read (timeoutMs -> answered) until it is answered
    // or the come-back deadline passes; false then, or at once on a stop.
    bool readUntilAnswered(const std::function<bool(int timeoutMs)>& read);
    // After "SetFwStatus" 1 (phase: "update" or "restore"): the after-flash
    // callback, then "GetFwStatus" must report 1 and, with version set,
    // "GetFwInfo" that firmware version. False, with one line naming what
    // came back, otherwise; the caller leaves the error.
    bool comeBackRunning(MVDevice* device, int id, const char* phase, const uint8_t* version);
    // "GetFwInfo" into info (infoBytes: how many bytes the reply carried),
    // and its lines.
    bool readDeviceInfo(MVDevice* device, int id, FirmwareInfoBlock& info, int& infoBytes);
    // Sends the block at offset, resent once when refused, and once more
    // (the run's one stale-only wait) when a wait held only replies naming
    // other blocks; the length of the "RetWriteFlash" 1 taken (left in
    // rxBuffer, the request in txBuffer), or -1 when it is not sent, not
    // answered or refused twice.
    // Every "RetWriteFlash" received or dropped on the way is shown to learning.
    int writeBlock(MVDevice* device, int sessionId, const uint8_t* data, int64_t size, int64_t offset,
                   bootloader::OffsetEchoLearning& learning);
    // "SetFwStatus" 1 and the after-flash callback, without a flash, the
    // amplifier confirmed back on its firmware; the error stays.
    void restoreFirmware(MVDevice* device, int id);
    bool fail(int code);
    bool stopAt(StopPoint point, int code);

    std::chrono::steady_clock::time_point comeBackDeadline;
    bool comeBackStarted = false;
};
