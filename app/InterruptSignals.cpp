#include "app/InterruptSignals.h"

namespace
{

std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

std::atomic<bool> kept{false};

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int stopSignalCount = sizeof stopSignals / sizeof stopSignals[0];

// Constant-initialized: written by the first static initializer, before any
// other code runs.
std::atomic<bool> ignoredAtStart[stopSignalCount];

// Async-signal-safe: one lock-free store.
void requestStopFromSignal(int)
{
    stopFlag.store(true);
}

void ignore(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

} // namespace

InterruptSignals::InterruptSignals()
{
    static_assert(stopSignalCount == signalCount, "one saved handler per signal");
    stopFlag.store(false);
    struct sigaction action = {};
    action.sa_handler = requestStopFromSignal;
    sigemptyset(&action.sa_mask);
    // Reads, writes and waits go on after the handler; the run checks the flag.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < signalCount; ++i)
    {
        sigaction(stopSignals[i], nullptr, &previous[i]);
        // Whoever ignored it did not want it to end the update.
        if (ignoredAtStart[i].load())
            ignore(stopSignals[i]);
        else if (previous[i].sa_handler != SIG_IGN)
            sigaction(stopSignals[i], &action, nullptr);
    }
}

InterruptSignals::~InterruptSignals()
{
    if (kept.load())
        return;
    for (int i = 0; i < signalCount; ++i)
        sigaction(stopSignals[i], &previous[i], nullptr);
}

const std::atomic<bool>& InterruptSignals::stopRequest()
{
    return stopFlag;
}

void InterruptSignals::requestStop()
{
    stopFlag.store(true);
}

void InterruptSignals::keepUntilExit()
{
    kept.store(true);
}

void InterruptSignals::recordStartDispositions()
{
    for (int i = 0; i < stopSignalCount; ++i)
    {
        struct sigaction now = {};
        sigaction(stopSignals[i], nullptr, &now);
        ignoredAtStart[i].store(now.sa_handler == SIG_IGN);
    }
}

void InterruptSignals::ignoreWhatStartedIgnored()
{
    for (int i = 0; i < stopSignalCount; ++i)
        if (ignoredAtStart[i].load())
            ignore(stopSignals[i]);
}
