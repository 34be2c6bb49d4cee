#pragma once

#include <atomic>
#include <csignal>

// While it lives, SIGINT, SIGTERM, SIGHUP (a terminal or ssh session that
// goes away) and SIGQUIT only request a stop: the handler sets stopRequest()
// and nothing else. A signal that was ignored when the process started
// (recordStartDispositions) or is ignored when it is constructed stays
// ignored: a script's background job is started with SIGINT and SIGQUIT
// ignored, nohup ignores SIGHUP. The handlers in place before (JUCE's
// keyboard-break flag for SIGINT, which nothing reads before the message
// loop runs) come back on destruction, unless keepUntilExit was called.
// Constructing it clears the request.
class InterruptSignals
{
public:
    InterruptSignals();
    ~InterruptSignals();

    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

    // Set by the first of those signals since the last construction.
    static const std::atomic<bool>& stopRequest();
    // Sets the request as those signals do.
    static void requestStop();

    // The program is ending: from now on every instance, the living ones
    // too, leaves its handlers in place when it goes, so that until the
    // process exits a further signal only requests a stop again instead of
    // ending the program before its exit code is set.
    static void keepUntilExit();

    // Records which of those signals the parent left ignored. Called at
    // start-up before anything installs a handler (StartupObjects.cpp).
    static void recordStartDispositions();
    // Ignores again every one of them that was ignored at start: JUCE's
    // start-up takes SIGINT for its keyboard-break flag whatever the parent
    // left.
    static void ignoreWhatStartedIgnored();

private:
    static constexpr int signalCount = 4;
    struct sigaction previous[signalCount] = {};
};
