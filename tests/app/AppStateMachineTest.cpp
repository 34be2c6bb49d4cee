// The window's state machine on the full stack: emulated amplifiers, the
// device manager singleton, the real message loop, shortened waits.
#include "AppTestRig.h"
#include "SignalTestSupport.h"
#include "StdoutCapture.h"

#include "app/AppState.h"
#include "app/ConnectedDeviceInfoView.h"
#include "app/InitialDeviceInfoView.h"
#include "app/MainComponent.h"
#include "app/MessageToast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace apptest;

namespace
{

// Builds each component with the rig's shortened reopen and come-back waits and a 400 ms read
// timeout. The timeout bounds how long a read of a silent or slow amplifier holds a test; one test
// below raises it on purpose.
AppSettings testSettings()
{
    AppSettings settings;
    settings.reopenWaitMs = reopenWaitMs;
    settings.comeBackMs = comeBackMs;
    settings.readTimeoutMs = 400;
    return settings;
}

// A null state also yields false, because dynamic_cast of a null pointer gives null. So "not in
// state T" and "no state at all" read the same here.
template <typename T> bool isState(const MainComponent& component)
{
    return dynamic_cast<T*>(component.getState()) != nullptr;
}

class AppStateMachineTest : public testing::Test
{
protected:
    // Every test starts from a fresh component. Tests that need other settings or a different
    // construction order reset and rebuild it themselves.
    void SetUp() override { component = std::make_unique<MainComponent>(testSettings()); }

    // Drops the component before the fixture's other members go, whatever the test left in it. If
    // a test already reset it, this does nothing.
    void TearDown() override { component.reset(); }

    // A component of its own for a row; the code it ends the program with
    // goes through its exit handler into exitCode, -1 until then.
    void newComponentReportingExit()
    {
        // Cleared before the new component exists, so no code left over from a previous case can
        // pass for this one's exit.
        exitCode = -1;
        // make_unique builds the new component before the assignment destroys the old one, so for
        // a moment two components exist.
        component = std::make_unique<MainComponent>(testSettings());
        // The handler writes into the fixture, so exitCode stays -1 until the component ends the
        // program with some code.
        component->setExitHandler([this](int code) { exitCode = code; });
    }

    // The device view shows what the read got, with both buttons enabled.
    bool showsDeviceInfo()
    {
        // All four checks are needed. The state alone changes before the view and buttons are
        // updated through posted closures, and during a check the buttons are disabled and
        // relabelled.
        return isState<ConnectedAppState>(*component) && component->getConnectedView().isVisible() &&
               component->getCheckButton().isEnabled() && component->getEjectButton().isEnabled() &&
               component->getCheckButton().getButtonText() == "Check to update";
    }

    void connectByClick()
    {
        // JUCE's triggerClick posts the click rather than running it, so nothing happens until
        // pumpUntil serves the message loop.
        component->getConnectButton().triggerClick();
        // An ASSERT here returns only from this helper. The calling test goes on after a failed
        // connect, and its own checks then fail as well.
        ASSERT_TRUE(pumpUntil([this] { return showsDeviceInfo(); }));
    }

    // Row 1 holds the serial text and row 2 the version text, as the tests below compare them.
    juce::String rowValue(int row) { return component->getRow(row).valueLabel->getText(); }

    juce::String toastText() { return component->getToast().label->getText(); }

    // Declared before the component, so it is built first and destroyed last, and it outlives any
    // component the tests create.
    Rig rig;
    std::unique_ptr<MainComponent> component;
    // -1 means the component has not ended the program yet. Cases that wait for an exit pump until
    // this changes.
    int exitCode = -1;
};

TEST_F(AppStateMachineTest, NoAmplifierStaysInitial)
{
    // Three poll rounds with nothing attached must leave the state, views and connect button
    // untouched.
    rig.waitForPolls(3);
    EXPECT_TRUE(isState<InitialAppState>(*component));
    EXPECT_TRUE(component->getInitialView().isVisible());
    EXPECT_FALSE(component->getConnectedView().isVisible());
    EXPECT_EQ(component->getConnectButton().getButtonText(), "Connect Hardware");
    EXPECT_TRUE(component->getConnectButton().isEnabled());
}

TEST_F(AppStateMachineTest, ScanWithoutAmplifierReturnsToInitial)
{
    // Its ports match, but it never answers the probe.
    auto amp = rig.addAmplifier();
    // A silent amplifier is listed by its ports but never answers the probe. The scan then finds
    // nothing, and the window must go back to the connect view with no device open.
    emu::AmplifierFaults faults;
    faults.silent = true;
    amp->setFaults(faults);
    component->getConnectButton().triggerClick();
    // The click is posted, so the Connecting state is waited for first; without this step the
    // Initial wait below would pass at once, before the scan began.
    ASSERT_TRUE(pumpUntil([this] { return isState<ConnectingAppState>(*component); }));
    ASSERT_TRUE(pumpUntil([this] { return isState<InitialAppState>(*component); }));
    // The connect button is re-enabled after the Initial state is set, through the view update
    // that follows, so it gets its own wait.
    ASSERT_TRUE(pumpUntil([this] { return component->getConnectButton().isEnabled(); }));
    EXPECT_EQ(component->getConnectButton().getButtonText(), "Connect Hardware");
    EXPECT_EQ(mv::DeviceManager::getInstance()->getCurrentDevice(), nullptr);
}

TEST_F(AppStateMachineTest, PluggingInAnAmplifierConnectsByItself)
{
    // Added unplugged, so the first polls see nothing and the state must stay Initial until plug()
    // makes a device change.
    auto amp = rig.addAmplifier(false);
    rig.waitForPolls(2);
    EXPECT_TRUE(isState<InitialAppState>(*component));

    amp->plug();
    ASSERT_TRUE(pumpUntil([this] { return showsDeviceInfo(); }));
    EXPECT_FALSE(component->getInitialView().isVisible());
    // The emulator's serial is its input name with the product prefix swapped for the serial
    // prefix, so the row shows what the connect actually read.
    EXPECT_EQ(rowValue(1), juce::String(amp->getInputName().replace("Tolvo K7 ", "K7AP-")));
    EXPECT_EQ(rowValue(2), "1.0.0.1");
    // This is the button colour of the device view's ordinary state, which the checking state
    // changes; see the update test below.
    EXPECT_EQ(component->getRow(2).button->findColour(juce::TextButton::textColourOffId),
              juce::Colour(0xffffffff));
    EXPECT_NE(mv::DeviceManager::getInstance()->getCurrentDevice(), nullptr);
}

// Counts the clicks a button delivers.
struct ClickCounter : juce::Button::Listener
{
    // Counts every click delivered to the listener, whether posted by the poll or triggered by a
    // test.
    void buttonClicked(juce::Button*) override { ++count; }
    int count = 0;
};

// An amplifier already there at start: the first poll finds it, and the click
// it posts on the enabled connect button connects without a user action.
TEST_F(AppStateMachineTest, AmplifierThereAtStartConnectsByItself)
{
    // The first component is destroyed before the amplifier exists, so the new one starts with it
    // already attached and its first poll discovers it.
    component.reset();
    auto amp = rig.addAmplifier();
    component = std::make_unique<MainComponent>(testSettings());
    ClickCounter clicks;
    // Exactly one click is expected: the one the poll posts. A second would mean the discovery
    // connected twice.
    component->getConnectButton().addListener(&clicks);

    bool connecting = false;
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            // Connecting lasts only as long as the scan, so it is latched on any pump iteration
            // where it was seen, not checked at the end.
            connecting = connecting || isState<ConnectingAppState>(*component);
            return showsDeviceInfo();
        }));
    component->getConnectButton().removeListener(&clicks);
    EXPECT_TRUE(connecting);
    EXPECT_EQ(clicks.count, 1);
    // One probe comes from the poll's discovery and one from the scan the click starts; a third
    // would mean a repeated scan.
    EXPECT_EQ(Rig::probeCount(*amp), 2) << "the poll's discovery and the connect's scan";
    EXPECT_EQ(rowValue(1), juce::String(amp->getInputName().replace("Tolvo K7 ", "K7AP-")));
    EXPECT_EQ(rowValue(2), "1.0.0.1");
    // A single open input shows the connect opened the device once and the discovery's opens were
    // closed again.
    EXPECT_EQ(amp->getOpenInputCount(), 1);
}

TEST_F(AppStateMachineTest, CheckToUpdateFlashesTheEmbeddedImageAndReadsTheNewVersion)
{
    auto amp = rig.addAmplifier();
    connectByClick();

    // Called directly, not through triggerClick, so the state switch happens synchronously and can
    // be asserted on the next line.
    component->buttonClicked(&component->getCheckButton());
    ASSERT_TRUE(isState<FirmwareCheckingAppState>(*component));
    // Runs the queued UI closures without serving the message loop, so the Checking look can be
    // seen before the check task moves the state on.
    component->handleAsyncUpdate();
    EXPECT_EQ(component->getCheckButton().getButtonText(), "Checking...");
    EXPECT_FALSE(component->getCheckButton().isEnabled());
    EXPECT_FALSE(component->getEjectButton().isEnabled());
    EXPECT_EQ(component->getRow(2).button->findColour(juce::TextButton::textColourOffId),
              juce::Colour(0xffe4af09));

    // The check found the embedded image to flash. The update keeps both buttons disabled with a
    // new label.
    ASSERT_TRUE(pumpUntil([this] { return component->getCheckButton().getButtonText() == "Updating..."; }));
    EXPECT_FALSE(component->getCheckButton().isEnabled());
    EXPECT_FALSE(component->getEjectButton().isEnabled());

    // The whole flash runs in this wait, hence the long limit.
    ASSERT_TRUE(pumpUntil([this] { return component->getToast().isVisible(); }, 30000));
    EXPECT_EQ(toastText(), "Your firmware is up-to-date.");
    ASSERT_TRUE(pumpUntil([this] { return showsDeviceInfo(); }));
    // The version row shows the version read after the update, and it must equal the embedded
    // image's version.
    EXPECT_EQ(rowValue(2), embeddedVersion());

    // The emulated flash may be larger than the image, so only the image's length is compared from
    // its start.
    const auto flash = amp->getBootloader().getFlash();
    ASSERT_GE(flash.size(), size_t(embeddedImageSize()));
    EXPECT_TRUE(std::equal(embeddedImage(), embeddedImage() + embeddedImageSize(), flash.begin()));
    // Status 0 is written before the blocks and status 1 after them; both present and in this
    // order means the update finished.
    EXPECT_EQ(amp->getBootloader().getStatusWrites(), (std::vector<int>{0, 1}));
}

TEST_F(AppStateMachineTest, BlockFailingTwiceShowsFailureAndReturnsToTheDeviceView)
{
    auto amp = rig.addAmplifier();
    emu::BootloaderFaults faults;
    // Block indices start at 0, so blocks 0 to 2 pass and block 3 is refused on both of its tries.
    faults.refuseBlock = 3;
    faults.refuseCount = 2;
    amp->getBootloader().setFaults(faults);
    connectByClick();

    component->getCheckButton().triggerClick();
    ASSERT_TRUE(pumpUntil([this] { return component->getToast().isVisible(); }, 30000));
    EXPECT_EQ(toastText(), "Firmware updating failed!");
    ASSERT_TRUE(pumpUntil([this] { return showsDeviceInfo(); }));
    // Three accepted blocks plus two tries at the refused one. No block after it is requested and
    // no third try is made.
    EXPECT_EQ(amp->getBootloader().getBlockRequests(), 3 + 2);
    // Status 1 is never written because the flash did not finish.
    EXPECT_EQ(amp->getBootloader().getStatusWrites(), (std::vector<int>{0}));
}

// The device-information read after an update holds the message thread; the
// toast must still be seen at full alpha for its hold once the read is over.
// Silent commands 17 and 35 make the read outlast the hold.
TEST_F(AppStateMachineTest, ToastAfterAFailedUpdateIsSeenAtFullAlphaAfterTheRead)
{
    AppSettings settings = testSettings();
    // Two silent commands each wait one timeout, so the read lasts about 2 × (holdMs/2 + 500) =
    // holdMs + 1000 ms, longer than the toast's hold.
    settings.readTimeoutMs = MessageToast::holdMs / 2 + 500;
    // Here the old component is destroyed before the new one is built, unlike
    // newComponentReportingExit.
    component.reset();
    component = std::make_unique<MainComponent>(settings);
    auto amp = rig.addAmplifier();
    connectByClick();

    emu::CommandFaults silent;
    silent.silent = true;
    // Set after the connect, so the connect's own read succeeds and only the read after the update
    // stalls.
    amp->setCommandFaults(silent);
    emu::BootloaderFaults faults;
    faults.refuseBlock = 3;
    faults.refuseCount = 2;
    amp->getBootloader().setFaults(faults);
    component->getCheckButton().triggerClick();
    // Ensures the faults are in place before the update starts writing blocks.
    ASSERT_TRUE(pumpUntil([this] { return isState<FirmwareUpdatingAppState>(*component); }));

    // The rows are shown when the read is over.
    ASSERT_TRUE(pumpUntil([this] { return showsDeviceInfo(); }, 30000));
    using Clock = std::chrono::steady_clock;
    // The hold is measured from the moment the rows appear, which is when the stalled read has
    // returned.
    const auto readEnd = Clock::now();
    const MessageToast& toast = component->getToast();
    struct Sample
    {
        double ms; // after the read's end
        bool full;
    };
    std::vector<Sample> samples;
    const bool hidden = pumpUntil(
        [&]
        {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - readEnd).count();
            // One sample per pump iteration records whether the toast was visible at full alpha at
            // that time.
            samples.push_back({ms, toast.isVisible() && toast.getAlpha() == 1.0f});
            return !toast.isVisible();
        },
        MessageToast::holdMs + 10000);
    ASSERT_TRUE(hidden) << "the hold never ended";
    EXPECT_EQ(toastText(), "Firmware updating failed!");
    EXPECT_EQ(amp->getBootloader().getStatusWrites(), (std::vector<int>{0}));

    // Finds the first full-alpha sample; without one the toast was never seen at full strength.
    const auto firstFull =
        std::find_if(samples.begin(), samples.end(), [](const Sample& s) { return s.full; });
    ASSERT_TRUE(firstFull != samples.end()) << "never at full alpha in " << samples.size() << " samples";
    // From the first full sample, the first non-full one ends the stretch. No later sample may be
    // full again, so full alpha is one unbroken run.
    const auto pastFull = std::find_if(firstFull, samples.end(), [](const Sample& s) { return !s.full; });
    EXPECT_TRUE(std::none_of(pastFull, samples.end(), [](const Sample& s) { return s.full; }))
        << "full alpha in one stretch";
    // The fade-in runs after the read, and the hold counts from then. JUCE's
    // timer thread may fire a timer started just after a long stall a few
    // hundred milliseconds early; the margin covers that and the sampling.
    EXPECT_GE(firstFull->ms, MessageToast::fadeInMs - 50);
    // The last full sample must come at least holdMs - 1000 after the read ended, so the hold was
    // not used up while the read held the thread.
    EXPECT_GE(std::prev(pastFull)->ms, MessageToast::holdMs - 1000);
}

// Only an amplifier that comes back from its restart shows that the update
// took: one that stays away fails it, although every block was written.
TEST_F(AppStateMachineTest, AmplifierNotBackAfterTheFlashShowsFailure)
{
    auto amp = rig.addAmplifier();
    emu::BootloaderFaults faults;
    // The amplifier writes status 1 and then never returns, so the flash is complete but the
    // update cannot confirm it.
    faults.stayAwayAfterStatus = 1;
    amp->getBootloader().setFaults(faults);
    connectByClick();

    component->getCheckButton().triggerClick();
    ASSERT_TRUE(pumpUntil([this] { return component->getToast().isVisible(); }, 30000));
    EXPECT_EQ(toastText(), "Firmware updating failed!");
    const auto flash = amp->getBootloader().getFlash();
    ASSERT_GE(flash.size(), size_t(embeddedImageSize()));
    EXPECT_TRUE(std::equal(embeddedImage(), embeddedImage() + embeddedImageSize(), flash.begin()));
    // Both statuses were written, so the failure comes only from the missing return and not from
    // the flash.
    EXPECT_EQ(amp->getBootloader().getStatusWrites(), (std::vector<int>{0, 1}));
}

// Amplifiers of one name cannot be told apart when one comes back from its
// restart, so with two connected neither is flashed.
TEST_F(AppStateMachineTest, TwoAmplifiersAreNotFlashed)
{
    // Two amplifiers of the same kind are attached at once. The connect picks one, and the update
    // must refuse to start.
    auto first = rig.addAmplifier();
    auto second = rig.addAmplifier();
    connectByClick();

    component->getCheckButton().triggerClick();
    ASSERT_TRUE(pumpUntil([this] { return component->getToast().isVisible(); }, 30000));
    EXPECT_EQ(toastText(), "Firmware updating failed!");
    ASSERT_TRUE(pumpUntil([this] { return showsDeviceInfo(); }));
    for (const auto& amp : {first, second})
    {
        // Neither amplifier gets a block or a status write, so the refusal happens before anything
        // is sent.
        EXPECT_EQ(amp->getBootloader().getBlockRequests(), 0);
        EXPECT_TRUE(amp->getBootloader().getStatusWrites().empty());
    }
}

TEST_F(AppStateMachineTest, EjectReturnsToInitialAndClosesTheDevice)
{
    auto amp = rig.addAmplifier();
    connectByClick();
    // The connect left exactly one input open, so the count after the eject must drop to zero.
    ASSERT_EQ(amp->getOpenInputCount(), 1);

    component->getEjectButton().triggerClick();
    ASSERT_TRUE(pumpUntil(
        [this] { return isState<InitialAppState>(*component) && component->getInitialView().isVisible(); }));
    EXPECT_EQ(mv::DeviceManager::getInstance()->getCurrentDevice(), nullptr);
    // Zero open inputs means the eject closed the device, not just the view.
    EXPECT_EQ(amp->getOpenInputCount(), 0);
    EXPECT_TRUE(component->getConnectButton().isEnabled());
}

TEST_F(AppStateMachineTest, DeviceChangeWhileConnectedReturnsToInitialWithoutReconnecting)
{
    auto first = rig.addAmplifier();
    connectByClick();

    // A second amplifier arriving is a device change. While a device is open, it sends the window
    // back to Initial and closes the device.
    rig.addAmplifier();
    ASSERT_TRUE(pumpUntil([this] { return isState<InitialAppState>(*component); }));
    EXPECT_EQ(mv::DeviceManager::getInstance()->getCurrentDevice(), nullptr);
    // Three more polls and their posted messages must not connect again: only a user click or a
    // fresh discovery in Initial does that.
    rig.waitForPolls(3);
    runPostedMessages();
    EXPECT_TRUE(isState<InitialAppState>(*component));
    EXPECT_EQ(first->getOpenInputCount(), 0);
}

TEST_F(AppStateMachineTest, DoubleConnectScansOnce)
{
    auto amp = rig.addAmplifier();
    // The click a device change posts, and the user's own before the button
    // is disabled.
    component->getConnectButton().triggerClick();
    // Both clicks are posted before either runs, so the second arrives after the first has started
    // the scan and must be dropped.
    component->getConnectButton().triggerClick();
    ASSERT_TRUE(pumpUntil([this] { return showsDeviceInfo(); }));
    rig.waitForPolls(2);
    runPostedMessages();
    EXPECT_TRUE(isState<ConnectedAppState>(*component));
    // One probe proves a single scan for the two clicks.
    EXPECT_EQ(Rig::probeCount(*amp), 1);
}

TEST_F(AppStateMachineTest, DeviceChangeWhileCheckingCancelsTheUpdate)
{
    auto amp = rig.addAmplifier();
    connectByClick();

    // Both calls are synchronous, so the device change arrives while the check is still the
    // current state.
    component->buttonClicked(&component->getCheckButton());
    component->devicesChanged(mv::DeviceManager::getInstance());
    // The change replaces the checking state before its task reports back.
    ASSERT_TRUE(isState<InitialAppState>(*component));
    // The check task has returned (its state is gone); its closure is posted.
    runPostedMessages();
    EXPECT_TRUE(isState<InitialAppState>(*component));
    // No status write and no block: the cancelled check never started an update.
    EXPECT_EQ(amp->getBootloader().getStatusWrites(), std::vector<int>{});
    EXPECT_EQ(amp->getBootloader().getBlockRequests(), 0);
}

TEST_F(AppStateMachineTest, ClicksThatDoNotFitTheStateAreIgnored)
{
    auto amp = rig.addAmplifier();
    // Eject and check in the initial state.
    component->buttonClicked(&component->getEjectButton());
    component->buttonClicked(&component->getCheckButton());
    EXPECT_TRUE(isState<InitialAppState>(*component));

    connectByClick();
    // Connect while connected.
    component->buttonClicked(&component->getConnectButton());
    EXPECT_TRUE(isState<ConnectedAppState>(*component));

    // A device change without an open device: only the initial state connects.
    auto* manager = mv::DeviceManager::getInstance();
    // Closing the device behind the window's back leaves it in Connected with nothing open. The
    // device change that follows must not rescan.
    manager->disconnect();
    component->devicesChanged(manager);
    EXPECT_TRUE(isState<ConnectedAppState>(*component));
    runPostedMessages();
    EXPECT_TRUE(isState<ConnectedAppState>(*component));
    // The single probe is still the first connect's; neither the ignored click nor the device
    // change scanned.
    EXPECT_EQ(Rig::probeCount(*amp), 1);
}

// The close waits for the update, whose outcome, with no toast left to show
// it, is printed as the command line prints it; the exit code tells it too.
TEST_F(AppStateMachineTest, CloseDuringAFlashFinishesTheFlashThenQuits)
{
    // Each case runs a full update, closes the window during it, and checks what the close prints
    // and what the program exits with.
    struct Case
    {
        const char* name;
        int refusedBlock; // refused twice; -1: none
        std::vector<std::string> lastLines;
        std::vector<int> statusWrites;
        int exitCode;
    };
    // In the refused case the fifth-index block is refused on both tries. Status 1 is never
    // written and the exit code is 1.
    const Case cases[] = {
        {"written", -1, {"Firmware upgraded!"}, {0, 1}, 0},
        {"a block refused twice",
         5,
         {"Firmware upgrade failed! Error code is 16",
          "The amplifier is in its bootloader; running the updater again finishes the update"},
         {0},
         1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The close's quit leaves the application's exit code 0; any other
        // code goes through the exit handler.
        newComponentReportingExit();
        auto amp = rig.addAmplifier();
        emu::BootloaderFaults faults;
        faults.refuseBlock = c.refusedBlock;
        faults.refuseCount = 2;
        amp->getBootloader().setFaults(faults);
        connectByClick();
        component->getCheckButton().triggerClick();
        // The update has begun; its reopen wait comes before any block.
        ASSERT_TRUE(pumpUntil([&] { return isState<FirmwareUpdatingAppState>(*component); }));

        StdoutCapture capture;
        // The quit callback writes 0. In the failing case the exit handler writes 1, so either
        // path ends the pump below.
        component->requestClose([&] { exitCode = 0; });
        EXPECT_TRUE(component->isClosePending());
        // The close is held back: no quit yet and the device still open while the update runs.
        EXPECT_EQ(exitCode, -1);
        EXPECT_NE(mv::DeviceManager::getInstance()->getCurrentDevice(), nullptr);

        const bool ended = pumpUntil([&] { return exitCode != -1; }, 30000);
        // The capture ends before any ASSERT, so an early return cannot leave stdout redirected.
        const auto output = capture.finish();
        ASSERT_TRUE(ended);
        EXPECT_EQ(exitCode, c.exitCode);
        ASSERT_GE(output.size(), c.lastLines.size());
        // Only the last lines are compared, since the update may print progress before its final
        // outcome.
        EXPECT_EQ(std::vector<std::string>(output.end() - long(c.lastLines.size()), output.end()),
                  c.lastLines);
        EXPECT_TRUE(component->isClosed());
        EXPECT_EQ(mv::DeviceManager::getInstance()->getCurrentDevice(), nullptr);
        EXPECT_EQ(amp->getBootloader().getStatusWrites(), c.statusWrites);
        // Only a finished flash is expected to match the embedded image.
        if (c.refusedBlock < 0)
        {
            const auto flash = amp->getBootloader().getFlash();
            EXPECT_TRUE(std::equal(embeddedImage(), embeddedImage() + embeddedImageSize(), flash.begin()));
        }
        // The update's result closure closed; no toast, no new read, no poll.
        EXPECT_FALSE(component->getToast().isVisible());
        runPostedMessages();
        EXPECT_FALSE(mv::DeviceManager::getInstance()->isPolling());
        EXPECT_EQ(amp->getOpenInputCount(), 0);
        // The component goes before the amplifier is removed, so the next case starts with no
        // amplifier and no open device.
        component.reset();
        rig.emulated->removeAmplifier(amp);
    }
}

// SIGINT, SIGTERM, SIGHUP or SIGQUIT during the window's update stops it at
// its next safe point, as in the command line: the line naming the step and
// where the amplifier is left, then the program ends with exit code 1.
TEST_F(AppStateMachineTest, SignalDuringAnUpdateStopsItAtASafePointAndEndsWithOneLine)
{
    // Where the signal is raised: during a block's write, or in the reopen wait before or after
    // the flash.
    enum class At
    {
        Block,        // as the block's "WriteFlash" arrives
        ReopenBefore, // once the ports are closed after "SetFwStatus" 0
        ReopenAfter,  // once the ports are closed after "SetFwStatus" 1
    };
    struct Case
    {
        const char* name;
        int signal;
        At at;
        int block;
        std::string lastLine;
        std::vector<int> statusWrites;
        int blocks; // "WriteFlash" requests, each answered 1
    };
    // The ending shared by every message for a stop during the blocks.
    const std::string inBootloader =
        ": the amplifier is in its bootloader; running the updater again finishes the update";
    // block is zero-based while the message counts from 1, so block 2 reads "block 3". blocks is
    // block + 1, because the block in flight is still finished.
    const Case cases[] = {
        {"SIGINT in the reopen wait before the flash",
         SIGINT,
         At::ReopenBefore,
         0,
         "Update interrupted while waiting for the amplifier to restart: the amplifier was told to restart "
         "into its bootloader and has not answered since",
         {0},
         0},
        {"SIGTERM during block 3",
         SIGTERM,
         At::Block,
         2,
         "Update interrupted after writing block 3 of 2769" + inBootloader,
         {0},
         3},
        {"SIGHUP during block 2",
         SIGHUP,
         At::Block,
         1,
         "Update interrupted after writing block 2 of 2769" + inBootloader,
         {0},
         2},
        {"SIGQUIT during block 5",
         SIGQUIT,
         At::Block,
         4,
         "Update interrupted after writing block 5 of 2769" + inBootloader,
         {0},
         5},
        {"SIGINT in the reopen wait after the flash",
         SIGINT,
         At::ReopenAfter,
         0,
         "Update interrupted after the last block while waiting for the amplifier to come back: every block "
         "was written and the amplifier was told to start the new firmware",
         {0, 1},
         2769},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Signal handlers for the case. Any signal that reaches them instead of the update shows
        // up in uncaughtSignals.
        CountedSignals counted;
        newComponentReportingExit();
        // Added unplugged, so raiseOn is set before the amplifier is discovered and connected.
        auto amp = rig.addAmplifier<RaisingAmplifier>(false);
        amp->signal = c.signal;
        if (c.at == At::Block)
        {
            // Shared so the copied closure keeps one count. Only the amplifier's thread touches
            // it, so it needs no atomic.
            auto seen = std::make_shared<int>(0); // the amplifier's thread only
            // The post-increment compares the old count, so block 2 raises on the third
            // "WriteFlash".
            amp->raiseOn = [seen, block = c.block](const std::vector<uint8_t>& m)
            { return hasKeyword(m, "WriteFlash") && (*seen)++ == block; };
        }
        amp->plug();
        connectByClick();

        std::thread watcher;
        if (c.at != At::Block)
        {
            // The wait before the flash follows status 0 (one write); the wait after the flash
            // follows status 1 (two writes).
            const size_t writes = c.at == At::ReopenBefore ? 1 : 2;
            watcher = std::thread(
                [amp, writes, signal = c.signal]
                {
                    // Raises only once the status writes reached the wanted count and every input
                    // is closed, which is when the update is in its reopen wait.
                    if (testsupport::waitUntil(
                            [&] {
                                return amp->getBootloader().getStatusWrites().size() == writes &&
                                       amp->getOpenInputCount() == 0;
                            },
                            30000))
                        std::raise(signal);
                });
        }
        StdoutCapture capture;
        component->getCheckButton().triggerClick();
        const bool ended = pumpUntil([&] { return exitCode != -1; }, 30000);
        const auto output = capture.finish();
        // Joined before any ASSERT can return, because destroying a joinable std::thread calls
        // std::terminate.
        if (watcher.joinable())
            watcher.join();
        ASSERT_TRUE(ended);

        EXPECT_EQ(exitCode, 1);
        ASSERT_FALSE(output.empty());
        EXPECT_EQ(output.back(), c.lastLine);
        // rfind(prefix, 0) == 0 tests that a line starts with the prefix; exactly one line may end
        // the update.
        const auto ends = std::count_if(output.begin(), output.end(),
                                        [](const std::string& line) {
                                            return line.rfind("Firmware upgrade", 0) == 0 ||
                                                   line.rfind("Update interrupted", 0) == 0;
                                        });
        EXPECT_EQ(ends, 1) << "one line ends the update";
        EXPECT_EQ(uncaughtSignals.exchange(0), 0) << "the update handles the signal while it runs";
        EXPECT_TRUE(component->isClosed());
        EXPECT_EQ(mv::DeviceManager::getInstance()->getCurrentDevice(), nullptr);
        // Lets the amplifier's thread finish its work, so the counts below are final.
        amp->settle();
        EXPECT_EQ(amp->getBootloader().getStatusWrites(), c.statusWrites);
        // Requests stop after the block in flight: no block is abandoned and none follows the
        // stop.
        EXPECT_EQ(amp->getBootloader().getBlockRequests(), c.blocks)
            << "the block in flight finished, no block after it";
        EXPECT_EQ(amp->getBootloader().getRefusedBlocks(), 0);
        // The handlers are checked only after the component is gone, so they must be restored by
        // then.
        component.reset();
        EXPECT_TRUE(CountedSignals::inPlace()) << "the handlers from before the update are back";
        rig.emulated->removeAmplifier(amp);
    }
}

// The message thread held for good while the update waits to open the ports
// after "SetFwStatus" 0, as when a lost display ends the program from inside
// an Xlib call: the update's wait for the open ends at the come-back
// deadline, or at once when a stop is requested, instead of waiting for the
// message thread.
TEST_F(AppStateMachineTest, UpdateWaitingToReopenEndsWhileTheMessageThreadIsHeld)
{
    using Clock = std::chrono::steady_clock;
    struct Case
    {
        const char* name;
        bool stop;
    };
    const Case cases[] = {{"until the come-back deadline", false}, {"stopped by SIGTERM", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CountedSignals counted;
        newComponentReportingExit();
        auto amp = rig.addAmplifier();
        connectByClick();
        StdoutCapture capture;
        component->getCheckButton().triggerClick();
        // Status 0 has been written and the ports are closed: the update is now waiting to reopen
        // them.
        ASSERT_TRUE(pumpUntil(
            [&]
            { return amp->getBootloader().getStatusWrites().size() == 1 && amp->getOpenInputCount() == 0; }));
        // The running update's future. Waiting on it from this thread keeps the message thread
        // from serving anything.
        std::future<void>* task = component->getState()->getTask();
        ASSERT_NE(task, nullptr);

        // From here the message thread serves nothing until the task ends.
        std::thread stopper;
        // Written by the stopper thread and read here after the join, hence atomic.
        std::atomic<Clock::time_point> raisedAt{};
        if (c.stop)
        {
            // Well after the reopen wait, when the open is waiting for the
            // message thread.
            stopper = std::thread(
                [&raisedAt]
                {
                    // Three reopen waits in, the update is past its reopen wait and waiting on the
                    // open.
                    std::this_thread::sleep_for(std::chrono::milliseconds(3 * reopenWaitMs));
                    raisedAt = Clock::now();
                    std::raise(SIGTERM);
                });
        }
        // Allows the reopen wait, the come-back deadline and 3000 ms spare. A wait that needed the
        // message thread would run past this.
        const bool ended = task->wait_for(std::chrono::milliseconds(reopenWaitMs + comeBackMs + 3000)) ==
                           std::future_status::ready;
        // Taken at once so the time from the raise to the task's end can be bounded below.
        const auto endedAt = Clock::now();
        if (stopper.joinable())
            stopper.join();
        // Served again: a stopped update ends the program, the other one
        // shows its failure.
        const bool reported = c.stop ? pumpUntil([&] { return exitCode != -1; }, 30000)
                                     : pumpUntil([this] { return component->getToast().isVisible(); }, 30000);
        const auto output = capture.finish();
        EXPECT_TRUE(ended) << "the update waits for the held message thread";
        ASSERT_TRUE(reported);
        if (c.stop)
        {
            // The task ended well before half the come-back time after the signal, so the stop cut
            // the wait short instead of running to the deadline.
            EXPECT_LT(endedAt - raisedAt.load(), std::chrono::milliseconds(comeBackMs / 2))
                << "the stop ends the wait for the open";
            EXPECT_EQ(exitCode, 1);
            ASSERT_FALSE(output.empty());
            EXPECT_EQ(output.back(), "Update interrupted while waiting for the amplifier to restart: the "
                                     "amplifier was told to restart into its bootloader and has not answered "
                                     "since");
        }
        else
        {
            EXPECT_EQ(toastText(), "Firmware updating failed!");
        }
        EXPECT_EQ(uncaughtSignals.exchange(0), 0);
        amp->settle();
        // Neither case sent a block: both ended before the flash.
        EXPECT_EQ(amp->getBootloader().getBlockRequests(), 0);
        component.reset();
        rig.emulated->removeAmplifier(amp);
    }
}

TEST_F(AppStateMachineTest, CloseWhileConnectingQuitsWhenTheScanEnds)
{
    auto amp = rig.addAmplifier();
    component->getConnectButton().triggerClick();
    // Waits until the scan is running before asking to close.
    ASSERT_TRUE(pumpUntil([this] { return isState<ConnectingAppState>(*component); }));

    bool quit = false;
    // The close is held until the scan ends; pumping lets the scan finish and call the quit.
    component->requestClose([&] { quit = true; });
    ASSERT_TRUE(pumpUntil([&] { return quit; }));
    runPostedMessages();
    EXPECT_EQ(mv::DeviceManager::getInstance()->getCurrentDevice(), nullptr);
    // The scan's result is dropped after the close, so the state stays Connecting and no device is
    // opened.
    EXPECT_TRUE(isState<ConnectingAppState>(*component));
    EXPECT_EQ(amp->getOpenInputCount(), 0);
}

TEST_F(AppStateMachineTest, CloseWhileIdleQuitsAtOnce)
{
    rig.addAmplifier();
    connectByClick();
    bool quit = false;
    component->requestClose([&] { quit = true; });
    // With no task running, the quit is called synchronously, within requestClose.
    EXPECT_TRUE(quit);
    EXPECT_EQ(mv::DeviceManager::getInstance()->getCurrentDevice(), nullptr);
    // Neither a device change nor a click does anything afterwards.
    component->devicesChanged(mv::DeviceManager::getInstance());
    component->buttonClicked(&component->getCheckButton());
    // After the close, neither a device change nor a click moves the state away from Connected.
    EXPECT_TRUE(isState<ConnectedAppState>(*component));
}

TEST_F(AppStateMachineTest, DestroyingTheComponentDuringAScanDoesNotDeadlock)
{
    auto amp = rig.addAmplifier();
    component->getConnectButton().triggerClick();
    ASSERT_TRUE(pumpUntil([this] { return isState<ConnectingAppState>(*component); }));
    // Destroying the component mid-scan must return, not wait forever on the scan.
    component.reset();
    EXPECT_EQ(mv::DeviceManager::getInstance()->getCurrentDevice(), nullptr);
    // Closures the scan posted run after the component is gone and must neither open a device nor
    // act on it.
    runPostedMessages();
    EXPECT_EQ(amp->getOpenInputCount(), 0);
}

TEST_F(AppStateMachineTest, CommandTimeoutsLeaveTheProgramRunning)
{
    auto amp = rig.addAmplifier();
    emu::CommandFaults faults;
    faults.silent = true;
    // Every command times out, so the serial read comes back empty.
    amp->setCommandFaults(faults);
    connectByClick();
    // The serial row is empty, while the version row still holds the emulator's version.
    EXPECT_EQ(rowValue(1), "");
    EXPECT_EQ(rowValue(2), "1.0.0.1");

    // The poll runs again: a device change still returns to initial.
    rig.addAmplifier();
    ASSERT_TRUE(pumpUntil([this] { return isState<InitialAppState>(*component); }));
}

TEST_F(AppStateMachineTest, UnreadInformationShowsEmptyTexts)
{
    auto amp = rig.addAmplifier();
    emu::CommandFaults commandFaults;
    commandFaults.badChecksum = true;
    amp->setCommandFaults(commandFaults);
    emu::BootloaderFaults faults;
    // 2000 ms is well past the 400 ms read timeout, so the version read fails too and both rows
    // stay empty.
    faults.infoDelayMs = 2000;
    amp->getBootloader().setFaults(faults);
    connectByClick();
    EXPECT_EQ(rowValue(1), "");
    EXPECT_EQ(rowValue(2), "");
}

TEST_F(AppStateMachineTest, DeviceTextsAreSanitised)
{
    auto amp = rig.addAmplifier();
    // An escape sequence, an invalid UTF-8 byte and a trailing NUL.
    amp->setSerialNumber("SN\x1b[31m\xff" + std::string(1, '\0'));
    connectByClick();
    // Per the expected text, the escape byte and the invalid byte each become U+FFFD, the trailing
    // NUL is gone and the printable rest is kept.
    EXPECT_EQ(rowValue(1), juce::String::fromUTF8("SN\xEF\xBF\xBD[31m\xEF\xBF\xBD"));
}

TEST_F(AppStateMachineTest, FailedConnectStillShowsTheDeviceViewWithFailingReads)
{
    rig.addAmplifier();
    // Opens are counted from 0, so the discovery's two pass and the connect's third fails.
    rig.layer->failInputOpensFrom = 2; // the discovery's two opens pass
    connectByClick();
    // No device is open, yet the window shows the device view with empty rows.
    EXPECT_EQ(mv::DeviceManager::getInstance()->getCurrentDevice(), nullptr);
    EXPECT_EQ(rowValue(1), "");
    EXPECT_EQ(rowValue(2), "");

    component->getCheckButton().triggerClick();
    ASSERT_TRUE(pumpUntil([this] { return component->getToast().isVisible(); }));
    // With nothing open, the check fails and reports the failure.
    EXPECT_EQ(toastText(), "Firmware updating failed!");

    // No reconnection on a device change while no device is open; eject works.
    rig.layer->failInputOpensFrom = -1;
    rig.addAmplifier();
    rig.waitForADiscovery();
    runPostedMessages();
    EXPECT_TRUE(isState<ConnectedAppState>(*component));
    // Eject still leads back to Initial from the device view even with nothing open.
    component->getEjectButton().triggerClick();
    ASSERT_TRUE(pumpUntil([this] { return isState<InitialAppState>(*component); }));
}

TEST_F(AppStateMachineTest, FailedReopenBeforeTheFlashFailsAndReadsOnClosedPortsFail)
{
    auto amp = rig.addAmplifier();
    connectByClick();
    // The discovery's two opens and the connect's passed; the reopen fails.
    rig.layer->failInputOpensFrom = rig.layer->inputOpens.load();
    component->getCheckButton().triggerClick();
    ASSERT_TRUE(pumpUntil([this] { return component->getToast().isVisible(); }));
    EXPECT_EQ(toastText(), "Firmware updating failed!");
    ASSERT_TRUE(pumpUntil([this] { return showsDeviceInfo(); }));
    EXPECT_EQ(rowValue(1), "");
    EXPECT_EQ(rowValue(2), "");
    // The reopen failed before any block was sent.
    EXPECT_EQ(amp->getBootloader().getBlockRequests(), 0);
}

TEST_F(AppStateMachineTest, WebLinksOpenThroughTheSeamWithoutChangingState)
{
    // No poll tick has run yet (the loop has not been served); none may, as
    // the manager still lists the earlier test's amplifier and would scan.
    mv::DeviceManager::getInstance()->stopTimer();
    std::vector<juce::String> opened;
    // The opener records each URL instead of opening it, so the test can check what the buttons
    // open.
    component->setUrlOpener([&](const juce::URL& url) { opened.push_back(url.toString(false)); });
    component->getInitialView().learnMoreButton->triggerClick();
    component->getInitialView().helpButton->triggerClick();
    runPostedMessages();
    EXPECT_EQ(opened, (std::vector<juce::String>{"https://tolvo.example/",
                                                 "https://support.tolvo.example/hc/en-us/requests/new"}));
    // Opening links does not change the state.
    EXPECT_TRUE(isState<InitialAppState>(*component));
}

TEST_F(AppStateMachineTest, UiQueueRunsInOrderUnlockedAndSkipsEmptyClosures)
{
    // Drains anything the new component posted, so only this test's closures are in the queue.
    runPostedMessages();
    std::vector<int> order;
    component->queueUiClosure([&] { order.push_back(1); });
    // An empty closure is skipped, not called.
    component->queueUiClosure({});
    component->queueUiClosure(
        [&]
        {
            order.push_back(2);
            // Queuing from inside a closure must not deadlock.
            component->queueUiClosure([&] { order.push_back(3); });
            component->triggerAsyncUpdate();
        });
    // One drain runs closures 1 and 2. Closure 3 was queued during it and waits for the async
    // update it triggered.
    component->handleAsyncUpdate();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // Serving the loop delivers that update and runs closure 3 last.
    EXPECT_TRUE(pumpUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// The states' steps alone, called directly on the component. Where a test
// stops the poll, nothing but the step changes the state.

// A state whose enter does nothing; a busy one holds a close back until its
// result closure runs.
struct IdleState : AppState
{
    // Does nothing on entry, so setting this state starts no task and posts nothing.
    void enter(MainComponent*) override {}
};
// Derived from TaskAppState, so a close requested in it waits for the step that ends its task.
struct BusyState : TaskAppState
{
    void enter(MainComponent*) override {}
};

using StepCalls = std::vector<std::pair<MainComponent*, int>>;
// Global because forCurrentState takes a plain function pointer. Cleared at the start of each
// case.
StepCalls stepCalls;
// Records the component and value each time the bound step actually runs.
void recordStep(MainComponent* component, int value)
{
    stepCalls.emplace_back(component, value);
}

enum class Between
{
    Nothing,
    StateReplaced,
    CloseRequested,
    ComponentGone,
};

struct GuardCase
{
    const char* name;
    // Busy holds a close back; idle lets it quit at once.
    bool busy;       // the state the step is bound in
    Between between; // what happens between binding and calling
    // Whether the step's target is called, and how many quits were seen before and after the call.
    bool runs;
    int quitsBeforeCall;
    int quitsAfterCall;
};

TEST_F(AppStateMachineTest, BoundStepRunsOnlyWhileItsStateIsCurrentAndCarriesOutAPendingClose)
{
    // A busy state holds the close until the step, which then quits instead of running. An idle
    // state has already quit, and the step neither runs nor quits again.
    const GuardCase cases[] = {
        {"Current", true, Between::Nothing, true, 0, 0},
        {"StateReplaced", true, Between::StateReplaced, false, 0, 0},
        {"ClosePending", true, Between::CloseRequested, false, 0, 1},
        {"Closed", false, Between::CloseRequested, false, 1, 1},
        {"ComponentGone", true, Between::ComponentGone, false, 0, 0},
    };
    for (const GuardCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        component = std::make_unique<MainComponent>(testSettings());
        // With the poll stopped, only the step itself can change the state.
        mv::DeviceManager::getInstance()->stopTimer();
        if (c.busy)
            component->setState(std::make_unique<BusyState>());
        else
            component->setState(std::make_unique<IdleState>());
        stepCalls.clear();
        int quits = 0;
        // Saved because the ComponentGone case destroys the component before the step runs.
        MainComponent* const bound = component.get();
        // Binds the step to the current state. The later call checks that the state and the
        // component are still the ones it was bound with.
        const auto step = component->forCurrentState(&recordStep);

        switch (c.between)
        {
            case Between::Nothing:
                break;
            case Between::StateReplaced:
                component->setState(std::make_unique<BusyState>());
                break;
            case Between::CloseRequested:
                component->requestClose([&] { ++quits; });
                break;
            case Between::ComponentGone:
                component.reset();
                break;
        }
        EXPECT_EQ(quits, c.quitsBeforeCall);
        // Called after the change, whatever it was.
        step(7);
        const StepCalls expected = c.runs ? StepCalls{{bound, 7}} : StepCalls{};
        EXPECT_EQ(stepCalls, expected);
        EXPECT_EQ(quits, c.quitsAfterCall);
        // Skipped after ComponentGone, where there is no component left to check.
        if (component != nullptr && c.between == Between::CloseRequested)
        {
            EXPECT_TRUE(component->isClosed());
        }
    }
}

struct ScanCase
{
    const char* name;
    // Whether an amplifier is present for the discovery.
    bool amplifierThere; // for the discovery before the step
    // The count passed to the step, which may claim devices the manager does not list.
    int found;
    // Set after the discovery, so only the step's own connect fails.
    bool connectFails;
    bool connected; // the device view's state follows
};

TEST_F(AppStateMachineTest, OnScanFinishedConnectsTheFirstListedAmplifierOrReturnsToTheConnectView)
{
    // A count with no listed device goes back to Initial. A failed connect still goes to the
    // device view.
    const ScanCase cases[] = {
        {"NoneFound", false, 0, false, false},
        {"CountedButNoneListed", false, 1, false, false},
        {"FirstListedConnects", true, 1, false, true},
        {"FailedConnectStillGoesToTheDeviceView", true, 1, true, true},
    };
    for (const ScanCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A rig of the case's own, so each case starts with its own amplifiers.
        Rig caseRig;
        component = std::make_unique<MainComponent>(testSettings());
        auto* manager = mv::DeviceManager::getInstance();
        manager->stopTimer();
        std::shared_ptr<emu::K7Amplifier> amp;
        if (c.amplifierThere)
            amp = caseRig.addAmplifier();
        // Fills the device list by hand, since the stopped poll will not.
        manager->scanDevices();
        if (c.connectFails)
            caseRig.layer->failInputOpensFrom = caseRig.layer->inputOpens.load();
        // The scan's final step, called directly without a scan task.
        ConnectingAppState::onScanFinished(component.get(), c.found);

        if (c.connected)
        {
            EXPECT_TRUE(isState<ConnectedAppState>(*component));
            EXPECT_EQ(manager->getCurrentDevice() != nullptr, !c.connectFails);
            // amp is set in every connected case, since those all have an amplifier present.
            EXPECT_EQ(amp->getOpenInputCount(), c.connectFails ? 0 : 1);
            EXPECT_TRUE(pumpUntil([this] { return showsDeviceInfo(); }));
        }
        else
        {
            EXPECT_TRUE(isState<InitialAppState>(*component));
            EXPECT_EQ(manager->getCurrentDevice(), nullptr);
            // Applies the queued view changes, which the Initial checks below depend on.
            component->handleAsyncUpdate();
            EXPECT_TRUE(component->getInitialView().isVisible());
            EXPECT_TRUE(component->getConnectButton().isEnabled());
            EXPECT_EQ(component->getConnectButton().getButtonText(), "Connect Hardware");
        }
        component.reset();
    }
}

TEST_F(AppStateMachineTest, ReadDeviceInfoQueuesTheTextsReadThenTheToastAndRestartsThePoll)
{
    auto amp = rig.addAmplifier();
    amp->setSerialNumber("K7AP-read");
    auto* manager = mv::DeviceManager::getInstance();
    // An empty toast means none is shown after the read.
    for (const std::string toast : {"", "Your firmware is up-to-date."})
    {
        SCOPED_TRACE(toast);
        component = std::make_unique<MainComponent>(testSettings());
        manager->stopTimer();
        manager->scanDevices();
        // Opens the first listed device directly, skipping the connect flow.
        manager->connect(manager->getDeviceKeys().front());
        // Drains what the new component and the connect queued, before the read.
        component->handleAsyncUpdate();

        // The read runs synchronously on this thread, then restarts the poll.
        ConnectedAppState::readDeviceInfo(component.get(), toast);
        EXPECT_TRUE(manager->isPolling());
        // Nothing is shown while the read holds the message thread.
        EXPECT_FALSE(component->getConnectedView().isVisible());
        EXPECT_FALSE(component->getToast().isVisible());

        // Drains the closures the read queued, so the texts and toast appear only now.
        component->handleAsyncUpdate();
        EXPECT_TRUE(component->getConnectedView().isVisible());
        EXPECT_EQ(rowValue(1), "K7AP-read");
        EXPECT_EQ(rowValue(2), "1.0.0.1");
        EXPECT_EQ(component->getToast().isVisible(), !toast.empty());
        if (!toast.empty())
        {
            EXPECT_EQ(toastText(), juce::String(toast));
        }
        // Stopped again so the restarted poll cannot act between cases.
        manager->stopTimer();
        component.reset();
    }
}

TEST_F(AppStateMachineTest, ShowDeviceInfoShowsTheSerialAndVersionWithBothButtonsReady)
{
    mv::DeviceManager::getInstance()->stopTimer();
    component->handleAsyncUpdate();
    // Puts the view in its updating look first, so showDeviceInfo has to restore the buttons'
    // text, enabling and colour.
    FirmwareUpdatingAppState::showUpdating(component.get());
    // Row 0 before the call, to show the first text does not reach it.
    const juce::String deviceRow = rowValue(0);

    // The first of three texts is not shown. The serial has a two-byte UTF-8 letter, which must
    // survive the conversion.
    ConnectedAppState::showDeviceInfo(component.get(), {"Command 17 text", "K7AP-\xC3\xBC", "1.4.1.0"});
    EXPECT_FALSE(component->getInitialView().isVisible());
    EXPECT_TRUE(component->getConnectedView().isVisible());
    EXPECT_EQ(rowValue(0), deviceRow) << "the command-17 text is not shown";
    EXPECT_EQ(rowValue(1), juce::String::fromUTF8("K7AP-\xC3\xBC"));
    EXPECT_EQ(rowValue(2), "1.4.1.0");
    EXPECT_TRUE(component->getEjectButton().isEnabled());
    EXPECT_TRUE(component->getCheckButton().isEnabled());
    EXPECT_EQ(component->getCheckButton().getButtonText(), "Check to update");
    EXPECT_EQ(component->getRow(2).button->findColour(juce::TextButton::textColourOffId),
              juce::Colour(0xffffffff));
}

TEST_F(AppStateMachineTest, CheckTaskStopsThePollThenPostsItsResultToTheMessageThread)
{
    auto* manager = mv::DeviceManager::getInstance();
    // Started so the check task's stop of the poll can be seen.
    manager->startTimer();
    std::atomic<bool> ran{false};
    std::atomic<bool> onMessageThread{false};
    // The task runs on another thread and this waits for it, so posting its result cannot run the
    // closure here.
    std::async(std::launch::async,
               [&]
               {
                   FirmwareCheckingAppState::checkTask(
                       [&]
                       {
                           onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
                           ran = true;
                       });
               })
        .wait();
    // The check task stopped the poll before posting.
    EXPECT_FALSE(manager->isPolling());
    EXPECT_FALSE(ran.load()) << "posted, not run on the task's thread";
    // The closure runs only once the loop is served, and on the message thread.
    ASSERT_TRUE(pumpUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMessageThread.load());
}

TEST_F(AppStateMachineTest, OnUpdateFinishedReadsTheDeviceAgainThenShowsTheOutcome)
{
    auto amp = rig.addAmplifier();
    connectByClick();
    for (const bool ok : {true, false})
    {
        SCOPED_TRACE(ok);
        // A different serial for each outcome proves the read after the update is a fresh one.
        const std::string serial = ok ? "K7AP-after-ok" : "K7AP-after-failure";
        amp->setSerialNumber(serial);
        FirmwareUpdatingAppState::Outcome outcome;
        outcome.ok = ok;
        // Sets Connected at once; the read and the toast come after.
        FirmwareUpdatingAppState::onUpdateFinished(component.get(), outcome);
        EXPECT_TRUE(isState<ConnectedAppState>(*component));
        // The toast waits for the read, so it is not visible immediately after the call.
        EXPECT_FALSE(component->getToast().isVisible()) << "shown before the read";

        ASSERT_TRUE(pumpUntil([this] { return component->getToast().isVisible(); }));
        EXPECT_EQ(toastText(),
                  juce::String(ok ? "Your firmware is up-to-date." : "Firmware updating failed!"));
        EXPECT_EQ(rowValue(1), juce::String(serial));
        // Hidden by hand so the next case's wait sees its own toast.
        component->getToast().setVisible(false); // for the next case
    }
}

TEST(WriteVersionTest, JoinsUnsignedDecimalsWithDots)
{
    std::ostringstream a, b;
    // Each part is printed as an unsigned decimal, so 255 is not taken as a char or a sign.
    writeVersion(a, 1, 2, 3, 37);
    writeVersion(b, 255, 0, 10, 0);
    EXPECT_EQ(a.str(), "1.2.3.37");
    EXPECT_EQ(b.str(), "255.0.10.0");
}

} // namespace
