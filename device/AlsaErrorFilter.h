#pragma once

// ALSA writes its errors to standard error from inside the library. JUCE's
// MIDI backend opens the ALSA sequencer at every port listing, so on a machine
// without sound hardware the same complaint would come at every device poll.
// The filter lets each distinct message through once.

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>

namespace mv
{

class AlsaErrorFilter
{
public:
    // Distinct messages remembered; past them, one line says that the rest
    // are not shown, and nothing more is written.
    static constexpr std::size_t distinctLimit = 64;

    // The line to write for this message, without its newline, or an empty
    // string when nothing is to be written. Any thread.
    std::string admit(const std::string& message);

private:
    std::mutex mutex;
    std::unordered_set<std::string> seen;
    bool full = false;
};

// Installs, once for the process, an ALSA error handler that writes ALSA's
// own lines ("ALSA lib file:line:(function) text[: reason]") to standard
// error through one AlsaErrorFilter. Call it before the first ALSA call.
void installAlsaErrorFilter();

} // namespace mv
