#pragma once

#include <string>
#include <vector>

class FirmwareUpdateSession;

// The lines that end one update, as both modes print them: "Firmware
// upgraded!"; for a run stopped by a signal (InterruptSignals), the one line
// naming the step and what the amplifier is left with; otherwise "Firmware upgrade
// failed! Error code is <code>", followed, when the last the run saw of the
// amplifier says it is in its bootloader, by a line saying so and either
// that running the updater again finishes the update or, when the image was
// refused for it (15), that it waits for an image built for it.
std::vector<std::string> updateOutcomeLines(const FirmwareUpdateSession& session, bool ok);

// The line of a run stopped before any bootloader message.
std::string interruptedBeforeTrafficLine();
