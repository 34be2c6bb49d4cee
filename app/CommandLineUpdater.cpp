#include "app/CommandLineUpdater.h"

#include "app/InterruptSignals.h"
#include "app/SeveralAmplifiersRefusal.h"
#include "app/UpdateOutcome.h"
#include "app/UpdateSessionSetup.h"
#include "device/DeviceManager.h"
#include "device/DeviceText.h"
#include "device/FirmwareUpdateSession.h"
#include "device/GenericDeviceSession.h"
#include "device/MVDevice.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace
{

// The serial number, or an empty text when the read fails; a read that throws
// (no reply, bad checksum) is reported on its own line and does not end the run.
std::string readSerialNumber(MVDevice* device)
{
    try
    {
        auto session = createSerialNumberSession();
        session->run(device);
        return session->replyPacker.value;
    }
    catch (const std::exception& e)
    {
        std::cout << "Cannot read device SN: " << e.what() << std::endl;
        return {};
    }
}

// Waits waitMs, ended early by a stop requested of the session (when there
// is one); false then.
bool waitUnlessStopped(int waitMs, const FirmwareUpdateSession* session)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    if (session != nullptr)
        return session->waitUnlessStopped(until);
    std::this_thread::sleep_until(until);
    return true;
}

// device->open(), which opens the ports on the message thread. Called on
// another thread, the open is posted there and waited for until deadline,
// and given up once a stop is requested of the session: the message thread
// may be held for good (a lost display ends the program from inside an Xlib
// call, after asking the update to stop). An open given up before it ran
// never runs.
bool openDevice(MVDevice* device, const FirmwareUpdateSession* session,
                std::chrono::steady_clock::time_point deadline)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        return device->open();
    struct Open
    {
        std::mutex mutex;
        std::condition_variable finished;
        bool givenUp = false;
        bool done = false;
        bool opened = false;
    };
    auto open = std::make_shared<Open>();
    const bool posted = juce::MessageManager::callAsync(
        [open, device]
        {
            std::lock_guard<std::mutex> lock(open->mutex);
            if (open->givenUp)
                return;
            open->opened = device->open();
            open->done = true;
            open->finished.notify_all();
        });
    // The loop has been asked to stop: no open runs there any more.
    if (!posted)
        return false;
    constexpr auto stopCheckInterval = std::chrono::milliseconds(10);
    std::unique_lock<std::mutex> lock(open->mutex);
    while (!open->done)
    {
        const bool stopped = session != nullptr && session->stopRequested();
        const auto now = std::chrono::steady_clock::now();
        if (stopped || now >= deadline)
        {
            open->givenUp = true;
            return false;
        }
        open->finished.wait_until(lock, std::min(deadline, now + stopCheckInterval));
    }
    return open->opened;
}

} // namespace

bool runCommandLineUpdate(const juce::File& file, int reopenWaitMs, int replyTimeoutMs, int comeBackMs)
{
    return runCommandLineUpdate(file.getFullPathName().toStdString(), reopenWaitMs, replyTimeoutMs,
                                comeBackMs);
}

bool runCommandLineUpdate(const std::string& path, int reopenWaitMs, int replyTimeoutMs, int comeBackMs)
{
    // The stop signals stop the run at its next check instead of being
    // swallowed (JUCE's SIGINT flag) or killing it mid-update.
    const InterruptSignals interruptSignals;
    const std::atomic<bool>& stopRequest = InterruptSignals::stopRequest();

    auto* manager = mv::DeviceManager::getInstance();
    const int found = manager->scanDevices();
    if (stopRequest)
    {
        std::cout << interruptedBeforeTrafficLine() << std::endl;
        return false;
    }
    if (found == 0)
    {
        std::cout << "No device found" << std::endl;
        return false;
    }
    std::cout << found << " device(s) found" << std::endl;
    if (refuseSeveralAmplifiers(found))
        return false;

    const auto keys = manager->getDeviceKeys();
    if (!keys.empty())
        manager->connect(keys.front());
    MVDevice* device = manager->getCurrentDevice();
    if (device == nullptr)
    {
        std::cout << "Cannot connect to device!" << std::endl;
        return false;
    }

    const std::string serial = sanitiseDeviceText(readSerialNumber(device));
    std::cout << "Get device SN:'" << serial << "'" << std::endl;
    if (stopRequest)
    {
        std::cout << interruptedBeforeTrafficLine() << std::endl;
        manager->disconnect();
        return false;
    }

    ReopenWait wait;
    wait.milliseconds = reopenWaitMs;

    bool ok = false;
    {
        FirmwareUpdateSession session;
        fillUpdateSession(session, UpdateImage::fromFile(path), printUpdateProgress, wait, replyTimeoutMs,
                          comeBackMs);
        session.stopRequest = &stopRequest;
        ok = runUpdateSession(session, device);
        for (const std::string& line : updateOutcomeLines(session, ok))
            std::cout << line << std::endl;
    }

    manager->disconnect();
    return ok;
}

void printUpdateProgress(MVDevice*, FirmwareUpdateSession*, int percent, void*)
{
    // One line per block, thousands per update: flushed only when the
    // percentage moves on (the last line, 100, among them).
    static std::atomic<int> lastPercent{-1};
    std::cout << "Updating: " << percent << "%\n";
    if (lastPercent.exchange(percent) != percent)
        std::cout.flush();
}

bool reopenDevice(MVDevice* device, FirmwareUpdateSession* session, void* user)
{
    using Clock = std::chrono::steady_clock;
    if (device == nullptr)
        return false;
    const int waitMs =
        user != nullptr ? static_cast<const ReopenWait*>(user)->milliseconds : defaultReopenWaitMs;
    device->close();
    // A session asked to stop ends the waits and leaves the device closed.
    if (!waitUnlessStopped(waitMs, session))
        return false;
    // An amplifier that enumerates slowly is opened once its ports are there.
    const auto deadline =
        session != nullptr
            ? session->startComeBack()
            : Clock::now() + std::chrono::milliseconds(FirmwareUpdateSession::defaultComeBackMs);
    for (;;)
    {
        if (openDevice(device, session, deadline))
            return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 ||
            !waitUnlessStopped(static_cast<int>(std::min<int64_t>(left, reopenRetryMs)), session))
            return false;
    }
}
