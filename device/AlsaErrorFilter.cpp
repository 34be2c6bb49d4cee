/*
 * Turns ALSA's error reports into the lines its default handler would write, and passes each
 * through one process-wide AlsaErrorFilter that lets a distinct message out once.
 * installAlsaErrorFilter registers the handler a single time.
 */
#include "device/AlsaErrorFilter.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>

namespace mv
{

std::string AlsaErrorFilter::admit(const std::string& message)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Once full, every message is dropped, even a new one; a message already seen is dropped too.
    if (full || seen.count(message) != 0)
        return {};
    // With 64 messages stored, the 65th distinct one is not stored: the notice takes its place and
    // sets full.
    if (seen.size() == distinctLimit)
    {
        full = true;
        return "ALSA: more than " + std::to_string(distinctLimit) +
               " different messages; the rest are not shown";
    }
    seen.insert(message);
    return message;
}

namespace
{

// Formats the message as ALSA's default handler does.
void writeOnce(const char* file, int line, const char* function, int err, const char* format, ...)
{
    // Never destroyed: ALSA may still report while the process exits.
    static auto* filter = new AlsaErrorFilter;

    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string message = std::string("ALSA lib ") + (file != nullptr ? file : "") + ":" +
                          std::to_string(line) + ":(" + (function != nullptr ? function : "") + ") " + text;
    if (err != 0)
        message += std::string(": ") + snd_strerror(err);

    const std::string output = filter->admit(message);
    if (!output.empty())
        std::fprintf(stderr, "%s\n", output.c_str());
}

} // namespace

void installAlsaErrorFilter()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&writeOnce); });
}

} // namespace mv
