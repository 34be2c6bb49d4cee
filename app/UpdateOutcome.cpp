/*
 * Builds the lines that report how one update ended, from the session's stop point, block counts,
 * error code and bootloader flag. interruptedLine composes one sentence for a run stopped by a
 * signal; updateOutcomeLines chooses between the success line, that sentence and the failure
 * lines.
 */
#include "app/UpdateOutcome.h"

#include "device/FirmwareUpdateSession.h"
#include "device/SessionError.h"

namespace
{

using StopPoint = FirmwareUpdateSession::StopPoint;

// Where an amplifier left in its bootloader is, after "the" or "The".
const std::string inBootloader =
    " amplifier is in its bootloader; running the updater again finishes the update";
// The same after the image was refused for it.
const std::string inBootloaderForAnotherImage =
    "The amplifier is in its bootloader and waits for an image built for it: running the updater again "
    "with this image cannot finish the update";

// The one line of a run stopped by a signal: the step, and what the
// amplifier is left with as far as the run saw it.
std::string interruptedLine(StopPoint point, int blocksWritten, int blockCount, bool leftInBootloader)
{
    std::string step;
    switch (point)
    {
        case StopPoint::None:
        case StopPoint::BeforeTraffic:
            step = "before anything was sent to the bootloader";
            break;
        case StopPoint::Switching:
            step = "while switching to the bootloader";
            break;
        case StopPoint::Restarting:
            step = "while waiting for the amplifier to restart";
            // A restart that went unanswered leaves the amplifier's state unknown, so this case
            // gets its own ending instead of "unchanged".
            if (!leftInBootloader)
                return "Update interrupted " + step +
                       ": the amplifier was told to restart into its bootloader and has not answered since";
            break;
        case StopPoint::Writing:
            // Example with blockCount 40: 0 blocks gives "before writing block 1 of 40", 12 gives
            // "after writing block 12 of 40".
            step = blocksWritten == 0 ? "before writing block 1 of " + std::to_string(blockCount)
                                      : "after writing block " + std::to_string(blocksWritten) + " of " +
                                            std::to_string(blockCount);
            break;
        case StopPoint::ComingBack:
            return "Update interrupted after the last block while waiting for the amplifier to come back: "
                   "every block was written and the amplifier was told to start the new firmware";
        case StopPoint::Restoring:
            return "Update interrupted while waiting for the amplifier to come back to its firmware: the "
                   "image "
                   "was refused, no block was sent, and the amplifier was told to start its firmware again";
    }
    // The step is joined to what the amplifier is left with, per leftInBootloader.
    return "Update interrupted " + step + ": " +
           (leftInBootloader ? "the" + inBootloader : "the amplifier is unchanged");
}

} // namespace

std::string interruptedBeforeTrafficLine()
{
    // The zero counts are never read, since only Writing uses them.
    return interruptedLine(StopPoint::BeforeTraffic, 0, 0, false);
}

std::vector<std::string> updateOutcomeLines(const FirmwareUpdateSession& session, bool ok)
{
    if (ok)
        return {"Firmware upgraded!"};
    // A stop point takes precedence over the error code and yields a single line.
    if (session.stoppedAt != StopPoint::None)
        return {interruptedLine(session.stoppedAt, session.blocksWritten, session.blockCount,
                                session.inBootloader)};
    std::vector<std::string> lines{"Firmware upgrade failed! Error code is " + std::to_string(session.error)};
    // An image refused for this amplifier would be refused again.
    if (session.inBootloader)
        lines.push_back(session.error == SessionError::FileOpenFailed ? inBootloaderForAnotherImage
                                                                      : "The" + inBootloader);
    return lines;
}
