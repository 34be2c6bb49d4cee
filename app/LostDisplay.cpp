// JUCE declares its X window system to code that asks for the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/LostDisplay.h"

#include "app/InterruptSignals.h"
#include "device/Bootloader.h"
#include "device/FirmwareUpdateSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace
{

std::mutex currentMutex;
std::shared_ptr<RunningUpdate> currentUpdate;

// How long a stopped update may take to end: the reply waits of the block
// loop between two of its stop checks.
constexpr auto stoppedUpdateEndsWithin = std::chrono::milliseconds(
    FirmwareUpdateSession::maxReplyWaitsBetweenStops * bootloader::replyTimeoutMs + 1000);

// Xlib's I/O error exit handler: it runs after JUCE's I/O error handler has
// asked the message loop to stop, on the thread whose Xlib call found the
// connection broken (the message thread: no other one calls Xlib). It never
// returns there; a report on another thread meanwhile returns, and that
// thread's Xlib calls fail.
void endForLostDisplay(::Display*, void*)
{
    static std::atomic<bool> ending{false};
    if (ending.exchange(true))
        return;
    int exitCode = 1;
    if (const auto update = RunningUpdate::current())
    {
        // The update's waits for the message thread end with the stop too.
        InterruptSignals::requestStop();
        bool ok = false;
        std::vector<std::string> lines;
        if (update->waitUntilFinished(std::chrono::steady_clock::now() + stoppedUpdateEndsWithin, ok, lines))
        {
            for (const std::string& line : lines)
                std::cout << line << '\n';
            exitCode = ok ? 0 : 1;
        }
    }
    std::cout.flush();
    std::fflush(nullptr);
    // Neither the message loop nor the static destructors run: the window's
    // and the framework's would call Xlib on the broken connection.
    std::_Exit(exitCode);
}

} // namespace

void endUpdateWhenTheDisplayIsLost()
{
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windows == nullptr || !windows->isX11Available() || windows->getDisplay() == nullptr)
        return;
    // Per display, so JUCE's I/O error handler (process-wide) stays and runs
    // first.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XSetIOErrorExitHandler(windows->getDisplay(), endForLostDisplay, nullptr);
}

void RunningUpdate::setCurrent(std::shared_ptr<RunningUpdate> update)
{
    std::lock_guard<std::mutex> lock(currentMutex);
    currentUpdate = std::move(update);
}

void RunningUpdate::clearCurrent(const RunningUpdate* update)
{
    std::lock_guard<std::mutex> lock(currentMutex);
    if (currentUpdate.get() == update)
        currentUpdate = nullptr;
}

std::shared_ptr<RunningUpdate> RunningUpdate::current()
{
    std::lock_guard<std::mutex> lock(currentMutex);
    return currentUpdate;
}

void RunningUpdate::finish(bool ok, std::vector<std::string> lines)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        outcomeOk = ok;
        outcomeLines = std::move(lines);
    }
    finished.notify_all();
}

bool RunningUpdate::waitUntilFinished(std::chrono::steady_clock::time_point deadline, bool& ok,
                                      std::vector<std::string>& lines)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!finished.wait_until(lock, deadline, [this] { return done; }))
        return false;
    ok = outcomeOk;
    lines = outcomeLines;
    return true;
}
