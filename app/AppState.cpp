/*
 * Runs the window's states: the connect view, the background scan and connect, the
 * device-information read, the check step and the firmware update. Each enter queues view closures
 * on the component and either starts a task with std::async or posts a closure. Results come back
 * through functions bound with forCurrentState, which call setState to move on. The usual path is
 * Initial, Connecting, Connected (or back to Initial), Checking, Updating, then Connected with a
 * toast, or the program ends. All states share the DeviceManager singleton: its poll timer is
 * stopped before the scan, check and update, and restarted by the initial and connected states.
 */
#include "app/AppState.h"

#include "app/CommandLineUpdater.h"
#include "app/ConnectedDeviceInfoView.h"
#include "app/InitialDeviceInfoView.h"
#include "app/InterruptSignals.h"
#include "app/LostDisplay.h"
#include "app/MainComponent.h"
#include "app/MessageToast.h"
#include "app/SeveralAmplifiersRefusal.h"
#include "app/UpdateOutcome.h"
#include "app/UpdateSessionSetup.h"
#include "device/Bootloader.h"
#include "device/DeviceManager.h"
#include "device/DeviceText.h"
#include "device/DownloadFirmwareVersionSession.h"
#include "device/FirmwareUpdateSession.h"
#include "device/GenericDeviceSession.h"
#include "resources/BinaryData.h"

#include <exception>
#include <iostream>
#include <sstream>

namespace
{

// The button text colour of row 2 while a step runs; readyColour is the colour once the device
// view is shown.
const juce::Colour busyColour(0xffe4af09);
const juce::Colour readyColour(0xffffffff);

mv::DeviceManager* manager()
{
    return mv::DeviceManager::getInstance();
}

// Queues a UI closure and triggers the component's asynchronous update.
void queue(MainComponent* component, std::function<void()> closure)
{
    // The closure is queued before the update is triggered, so the asynchronous update that runs
    // finds it.
    component->queueUiClosure(std::move(closure));
    component->triggerAsyncUpdate();
}

// Runs a generic session and returns its reply text; a read that fails
// leaves it empty. A timeout or a bad reply throws out of the session and is
// reported here, so it never ends the program.
template <typename Session>
std::string readText(std::shared_ptr<Session> session, MVDevice* device, const char* what)
{
    // A run that returns false and a run that throws both end in the empty text below.
    try
    {
        if (session->run(device))
            return session->replyPacker.value;
    }
    catch (const std::exception& e)
    {
        std::cout << "Cannot read " << what << ": " << e.what() << std::endl;
    }
    return {};
}

// The firmware version text, or an empty text when the block was not read.
std::string readFirmwareVersion(MVDevice* device, int timeoutMs)
{
    bootloader::DownloadFirmwareVersionSession session;
    session.timeoutMs = timeoutMs;
    // session.error is cleared before the run; ok stays false when run throws, so both failures
    // return the empty text.
    session.error = 0;
    bool ok = false;
    try
    {
        ok = session.run(device);
    }
    catch (const std::exception& e)
    {
        std::cout << "Cannot read the firmware version: " << e.what() << std::endl;
    }
    if (!ok)
        return {};
    const auto& v = session.firmwareInfo.firmwareVersion;
    std::ostringstream text;
    writeVersion(text, v[0], v[1], v[2], v[3]);
    return text.str();
}

// The three texts of the device view, read from device (which may be null)
// in this order.
ConnectedAppState::DeviceInfo readDeviceTexts(MVDevice* device, int timeoutMs)
{
    ConnectedAppState::DeviceInfo info;
    // The command-17 text is read with the same timeout as the others, although the view does not
    // show it.
    auto command17 = std::shared_ptr<Command17Session>(new Command17Session(timeoutMs));
    // Only the two device-supplied texts are sanitised; the version text is built from numbers.
    info.command17 = sanitiseDeviceText(readText(command17, device, "command 17"));

    auto serialSession = createSerialNumberSession();
    serialSession->timeoutMs = timeoutMs;
    info.serialNumber = sanitiseDeviceText(readText(serialSession, device, "the serial number"));

    info.firmwareVersion = readFirmwareVersion(device, timeoutMs);
    return info;
}

void setDeviceButtonsEnabled(MainComponent* component, bool enabled)
{
    component->getEjectButton().setEnabled(enabled);
    component->getCheckButton().setEnabled(enabled);
}

void showBusy(MainComponent* component, const juce::String& text)
{
    setDeviceButtonsEnabled(component, false);
    component->getRow(2).setButtonTextColour(busyColour);
    component->getRow(2).setButtonText(text);
}

void showToast(MainComponent* component, const std::string& text)
{
    component->getToast().setText(juce::String(text));
    component->getToast().show();
}

} // namespace

void writeVersion(std::ostream& out, uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    // The unsigned casts make each uint8_t print as a decimal number instead of as a character.
    out << unsigned(a) << '.' << unsigned(b) << '.' << unsigned(c) << '.' << unsigned(d);
}

void InitialAppState::enter(MainComponent* component)
{
    // The connection is dropped before the poll restarts, so the connect view starts with no
    // current device.
    manager()->disconnect();
    manager()->startTimer();
    queue(component, [component] { showConnectView(component); });
}

void InitialAppState::showConnectView(MainComponent* component)
{
    component->getInitialView().setVisible(true);
    component->getConnectedView().setVisible(false);
    component->getConnectButton().setButtonText("Connect Hardware");
    component->getConnectButton().setEnabled(true);
    component->resized();
}

void ConnectingAppState::enter(MainComponent* component)
{
    queue(component, [component] { showConnecting(component); });

    // No poll may start a scan on the message thread while the task scans.
    manager()->stopTimer();
    // The result is bound with forCurrentState, so a scan result that arrives after the state has
    // changed is not acted on.
    auto scanFinished = component->forCurrentState(&ConnectingAppState::onScanFinished);
    task = std::async(std::launch::async,
                      [scanFinished]
                      {
                          // This runs on a pool thread; the count (0 when the scan threw) goes
                          // back to the message thread by callAsync.
                          const int found = scanTask();
                          juce::MessageManager::callAsync([scanFinished, found] { scanFinished(found); });
                      });
}

void ConnectingAppState::showConnecting(MainComponent* component)
{
    component->getConnectButton().setButtonText("Connecting...");
    component->getConnectButton().setEnabled(false);
    component->resized();
}

int ConnectingAppState::scanTask()
{
    try
    {
        manager()->stopTimer();
        return manager()->scanDevices();
    }
    catch (const std::exception& e)
    {
        std::cout << "Scan failed: " << e.what() << std::endl;
    }
    return 0;
}

void ConnectingAppState::onScanFinished(MainComponent* component, int found)
{
    auto* devices = manager();
    bool connectAttempted = false;
    // With two amplifiers found, the first key is still connected here; refuseSeveralAmplifiers
    // refuses them only in the update.
    if (found > 0)
    {
        const auto keys = devices->getDeviceKeys();
        if (!keys.empty())
        {
            devices->connect(keys.front());
            connectAttempted = true;
        }
    }
    // A failed connect still shows the device view, whose reads then fail.
    if (connectAttempted)
        component->setState(std::make_unique<ConnectedAppState>());
    else
        component->setState(std::make_unique<InitialAppState>());
}

void ConnectedAppState::enter(MainComponent* component)
{
    auto read = component->forCurrentState(&ConnectedAppState::readDeviceInfo);
    // The read is posted instead of run inside enter, so enter returns first; the toast text is
    // captured by copy.
    juce::MessageManager::callAsync([read, toastText = toastText] { read(toastText); });
}

void ConnectedAppState::readDeviceInfo(MainComponent* component, const std::string& toastText)
{
    // The read runs on the message thread with readTimeoutMs and blocks it until all three reads
    // are done.
    const DeviceInfo info =
        readDeviceTexts(manager()->getCurrentDevice(), component->getSettings().readTimeoutMs);
    component->queueUiClosure([component, info] { showDeviceInfo(component, info); });
    if (!toastText.empty())
        component->queueUiClosure([component, toastText] { showToast(component, toastText); });
    // The poll restarts only after the reads have finished with the device. A single
    // triggerAsyncUpdate then runs both queued closures: the device info first, then the toast.
    manager()->startTimer();
    component->triggerAsyncUpdate();
}

void ConnectedAppState::showDeviceInfo(MainComponent* component, const DeviceInfo& info)
{
    setDeviceButtonsEnabled(component, true);
    // Row 1 holds the serial number; row 2 holds the firmware version and the "Check to update"
    // button.
    component->getRow(1).setValue(juce::String::fromUTF8(info.serialNumber.c_str()));
    component->getRow(2).setValue(juce::String::fromUTF8(info.firmwareVersion.c_str()));
    component->getRow(2).setButtonTextColour(readyColour);
    component->getRow(2).setButtonText("Check to update");
    component->getInitialView().setVisible(false);
    component->getConnectedView().setVisible(true);
    component->resized();
}

void FirmwareCheckingAppState::enter(MainComponent* component)
{
    queue(component, [component] { showChecking(component); });

    auto checkFinished = component->forCurrentState(&FirmwareCheckingAppState::onCheckFinished);
    // The task only stops the poll off the message thread and posts the bound result back.
    task = std::async(std::launch::async, [checkFinished] { checkTask(checkFinished); });
}

void FirmwareCheckingAppState::checkTask(const std::function<void()>& checkFinished)
{
    manager()->stopTimer();
    juce::MessageManager::callAsync(checkFinished);
}

void FirmwareCheckingAppState::showChecking(MainComponent* component)
{
    showBusy(component, "Checking...");
}

void FirmwareCheckingAppState::onCheckFinished(MainComponent* component)
{
    component->setState(std::make_unique<FirmwareUpdatingAppState>());
}

FirmwareUpdatingAppState::~FirmwareUpdatingAppState()
{
    RunningUpdate::clearCurrent(running.get());
}

void FirmwareUpdatingAppState::enter(MainComponent* component)
{
    manager()->stopTimer();
    // The amplifier count is taken here on the message thread, because the task must not query the
    // manager's key list.
    const int amplifiersFound = int(manager()->getDeviceKeys().size());
    queue(component, [component] { showUpdating(component); });

    // Held until the state goes, after its task: a stop signal during the
    // update stops it at a safe point instead of quitting (SIGINT) or killing
    // (SIGTERM, SIGHUP, SIGQUIT) the program in the middle of it.
    signals = std::make_unique<InterruptSignals>();
    // This points to a static flag, so it stays valid in the outcome after the state is destroyed.
    const std::atomic<bool>* stopRequest = &InterruptSignals::stopRequest();
    // A lost display stops it the same way and prints its outcome itself.
    running = std::make_shared<RunningUpdate>();
    RunningUpdate::setCurrent(running);
    auto updateFinished = component->forCurrentState(&FirmwareUpdatingAppState::onUpdateFinished, true);
    task = std::async(
        std::launch::async,
        [updateFinished, settings = component->getSettings(), amplifiersFound, stopRequest, running = running]
        {
            const Outcome outcome = updateTask(settings, amplifiersFound, stopRequest);
            // finish gets the result on the pool thread before anything is posted, so the running
            // update holds the outcome lines even when the message thread never runs the posted
            // closure.
            running->finish(outcome.ok, outcome.lines);
            juce::MessageManager::callAsync([updateFinished, outcome] { updateFinished(outcome); });
        });
}

void FirmwareUpdatingAppState::showUpdating(MainComponent* component)
{
    showBusy(component, "Updating...");
}

FirmwareUpdatingAppState::Outcome FirmwareUpdatingAppState::updateTask(const AppSettings& settings,
                                                                       int amplifiersFound,
                                                                       const std::atomic<bool>* stopRequest)
{
    Outcome outcome;
    // The flag pointer travels with the outcome, so interrupted() reads the flag when the result
    // is handled, not when the task ended.
    outcome.stopRequest = stopRequest;
    // The refusal's own line says it all.
    if (refuseSeveralAmplifiers(amplifiersFound))
        return outcome;
    ReopenWait wait;
    wait.milliseconds = settings.reopenWaitMs;
    // Test settings may supply their own image; otherwise the embedded image and its size are
    // used.
    const UpdateImage image =
        settings.firmwareImage != nullptr
            ? UpdateImage::inMemory(settings.firmwareImage, settings.firmwareImageSize)
            : UpdateImage::inMemory(reinterpret_cast<const uint8_t*>(BinaryData::K7APWithChecksum_bin),
                                    BinaryData::K7APWithChecksum_binSize);
    FirmwareUpdateSession session;
    // No progress callback is given, so nothing is printed per block. The reply timeout is the
    // bootloader default, not readTimeoutMs.
    fillUpdateSession(session, image, nullptr, wait, bootloader::replyTimeoutMs, settings.comeBackMs);
    session.stopRequest = stopRequest;
    outcome.ok = runUpdateSession(session, manager()->getCurrentDevice());
    outcome.lines = updateOutcomeLines(session, outcome.ok);
    return outcome;
}

void FirmwareUpdatingAppState::onUpdateFinished(MainComponent* component, const Outcome& outcome)
{
    // Reported from here on: a display lost now ends the program at once.
    RunningUpdate::setCurrent(nullptr);
    // interrupted() can be true even when the update succeeded. For example, a signal after the
    // last block still prints the lines and exits with code 0.
    const bool interrupted = outcome.interrupted();
    if (interrupted || component->isClosePending())
    {
        // Nobody is left to see a toast: the outcome goes where the command
        // line puts it.
        for (const std::string& line : outcome.lines)
            std::cout << line << std::endl;
        component->closeNow(outcome.ok ? 0 : 1);
        return;
    }
    // The device view reads the device again and shows this text as a toast only after that read.
    component->setState(std::make_unique<ConnectedAppState>(outcome.ok ? "Your firmware is up-to-date."
                                                                       : "Firmware updating failed!"));
}
