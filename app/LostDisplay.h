#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Window mode: the end of the program when its X connection breaks (the X
// server ends, an `ssh -X` session drops, the user logs out). Xlib's own
// handling exits at once, in the middle of an update. Instead, an update
// running then is stopped as a hangup stops it (InterruptSignals), its end
// is awaited, its outcome lines are printed and the program exits with 1 (0
// when the update had succeeded before it stopped). Without one it exits
// with 1 at once. Nothing else of the program runs meanwhile: the message
// loop would touch X.

// Installs that end on JUCE's display; nothing without one. On the message
// thread, once JUCE has opened its display.
void endUpdateWhenTheDisplayIsLost();

// The window's update as that end sees it.
class RunningUpdate
{
public:
    // Makes update the one a lost display stops and waits for; null for none.
    static void setCurrent(std::shared_ptr<RunningUpdate> update);
    // Clears it unless another one has been made current since.
    static void clearCurrent(const RunningUpdate* update);
    static std::shared_ptr<RunningUpdate> current();

    // Called on the update's thread once it has ended, with its outcome.
    void finish(bool ok, std::vector<std::string> lines);
    // Waits until finish has been called, or until deadline: false then.
    bool waitUntilFinished(std::chrono::steady_clock::time_point deadline, bool& ok,
                           std::vector<std::string>& lines);

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool outcomeOk = false;
    std::vector<std::string> outcomeLines;
};
