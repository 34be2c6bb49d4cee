// The main window on a display (run under xvfb-run): its size, title and
// layout, the first poll connecting to an emulated amplifier, a clean close,
// a window manager's close while the message thread is held, and PNG
// screenshots of both views in this build folder.
#include "AppTestRig.h"
#include "WindowManagerClose.h"

#include "app/AppState.h"
#include "app/ConnectedDeviceInfoView.h"
#include "app/InitialDeviceInfoView.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/MessageToast.h"
#include "device/Discovery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

using namespace apptest;

namespace
{

void saveScreenshot(juce::Component& component, const char* name)
{
    const juce::Image image = component.createComponentSnapshot(component.getLocalBounds());
    const juce::File file = juce::File(TOLVO_SCREENSHOT_DIR).getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
}

juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

class MainWindowTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Makes JUCE's X11 layer set itself up as it does in the program
        // (threads and error handlers).
        juce::JUCEApplicationBase::createInstance = &noApplication;
        // Before JUCE's display: the atoms a window manager's close needs.
        prepareWindowManagerClose();
    }

    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display; run under xvfb-run";
    }
};

TEST_F(MainWindowTest, OpensConnectsOnTheFirstPollAndClosesCleanly)
{
    Rig rig;
    auto amp = rig.addAmplifier(false);
    auto window = std::make_unique<OstrelFwUpgradeLauncherApplication::MainWindow>("Tolvo Firmware Updater");
    MainComponent* component = window->getMainComponent();
    ASSERT_NE(component, nullptr);

    EXPECT_EQ(window->getName(), "Tolvo Firmware Updater");
    EXPECT_TRUE(window->isUsingNativeTitleBar());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(component->getWidth(), 375);
    EXPECT_EQ(component->getHeight(), 667);
    EXPECT_EQ(component->getInitialView().getBounds(), juce::Rectangle<int>(0, 200, 375, 280));
    EXPECT_EQ(component->getToast().getBounds(), juce::Rectangle<int>(32, 496, 311, 64));
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_LE(std::abs(window->getBounds().getCentreX() - area.getCentreX()), 1);

    rig.waitForPolls(2);
    saveScreenshot(*component, "main_window_initial.png");

    amp->plug();
    ASSERT_TRUE(pumpUntil([&] { return component->getConnectedView().isVisible(); }));
    EXPECT_EQ(component->getConnectedView().getBounds(), juce::Rectangle<int>(0, 200, 375, 280));
    component->getToast().setText("Your firmware is up-to-date.");
    component->getToast().show();
    ASSERT_TRUE(pumpUntil(
        [&] { return component->getToast().isShowing() && component->getToast().getAlpha() == 1.0f; }));
    saveScreenshot(*component, "main_window_connected.png");

    window->setSize(500, 600);
    runPostedMessages();
    EXPECT_EQ(component->getConnectedView().getWidth(), component->getWidth());
    EXPECT_EQ(component->getToast().getX(), 32);
    EXPECT_EQ(component->getToast().getWidth(), component->getWidth() - 64);

    window->closeButtonPressed();
    EXPECT_TRUE(component->isClosed());
    EXPECT_EQ(mv::DeviceManager::getInstance()->getCurrentDevice(), nullptr);
    window.reset();
    runPostedMessages();
    EXPECT_EQ(amp->getOpenInputCount(), 0);
}

// Runs a hook as the first discovery probe arrives, before answering it or
// instead: the discovery is then in its probe wait, holding the message
// thread.
class ProbeHookAmplifier : public emu::K7Amplifier
{
public:
    using K7Amplifier::K7Amplifier;

    // Set before the amplifier is plugged in.
    std::function<void()> onFirstProbe;
    bool answersProbes = true;

protected:
    void handleHostMessage(const std::vector<uint8_t>& message) override
    {
        static const std::vector<uint8_t> probe{0xF0, 0x01, 0x00, 0x00, 0x02, 0x12, 0xF7};
        if (message == probe)
        {
            if (onFirstProbe && !probed)
                onFirstProbe();
            probed = true;
            if (!answersProbes)
                return;
        }
        K7Amplifier::handleHostMessage(message);
    }

private:
    bool probed = false; // the amplifier's thread only
};

// A window manager's close that JUCE would not see by itself at once: sent
// while the device poll's discovery holds the message thread, or moved from
// the socket into Xlib's queue as JUCE's own flush after painting does. It is
// carried out as soon as the message thread is free, before a device the
// discovery found could start a connect.
TEST_F(MainWindowTest, WindowManagersCloseIsCarriedOutOnceTheMessageThreadIsFree)
{
    enum class Sent
    {
        DuringADiscoveryThatFindsTheAmplifier,
        DuringADiscoveryThatFindsNone, // the poll then tells no listener
        IntoXlibsQueueWhileIdle,
    };
    struct Case
    {
        const char* name;
        Sent sent;
    };
    const Case cases[] = {
        {"during a discovery that finds the amplifier", Sent::DuringADiscoveryThatFindsTheAmplifier},
        {"during a discovery that finds none", Sent::DuringADiscoveryThatFindsNone},
        {"into Xlib's queue while idle", Sent::IntoXlibsQueueWhileIdle},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        const bool duringDiscovery = c.sent != Sent::IntoXlibsQueueWhileIdle;
        // Long enough for the close to reach the program within the wait.
        mv::DeviceManager::getInstance()->setProbeWait(1000);
        auto amp = rig.addAmplifier<ProbeHookAmplifier>(false);
        auto window =
            std::make_unique<OstrelFwUpgradeLauncherApplication::MainWindow>("Tolvo Firmware Updater");
        MainComponent* component = window->getMainComponent();
        ASSERT_NE(window->getPeer(), nullptr);
        const auto windowId = reinterpret_cast<uint64_t>(window->getPeer()->getNativeHandle());
        const auto initial = [component]
        { return dynamic_cast<InitialAppState*>(component->getState()) != nullptr; };
        // The poll first sees the earlier amplifiers gone and may connect
        // once; after that it knows no device and no port.
        rig.waitForPolls(2);
        ASSERT_TRUE(pumpUntil([&] { return initial() && component->getConnectButton().isEnabled(); }));
        rig.waitForPolls(1);

        std::atomic<bool> sentDuringDiscovery{false};
        if (duringDiscovery)
        {
            amp->answersProbes = c.sent == Sent::DuringADiscoveryThatFindsTheAmplifier;
            amp->onFirstProbe = [windowId, &sentDuringDiscovery]
            {
                sendWindowManagerClose(windowId);
                // The discovery holds its lock until it has ended.
                const bool ended = scanMutex.try_lock();
                if (ended)
                    scanMutex.unlock();
                sentDuringDiscovery = !ended;
            };
            amp->plug();
        }
        else
        {
            sendWindowManagerClose(windowId);
            ASSERT_TRUE(testsupport::waitUntil([] { return readJuceConnectionIntoXlibQueue() > 0; }, 5000));
        }

        bool leftInitial = false;
        const bool closed = pumpUntil(
            [&]
            {
                leftInitial = leftInitial || !initial();
                return component->isClosed();
            },
            10000);
        EXPECT_TRUE(closed);
        EXPECT_FALSE(leftInitial) << "no connect after the close";
        if (duringDiscovery)
        {
            EXPECT_TRUE(sentDuringDiscovery.load());
            EXPECT_EQ(Rig::probeCount(*amp), 1) << "the poll's discovery only";
        }
        EXPECT_FALSE(mv::DeviceManager::getInstance()->isPolling());
        EXPECT_EQ(mv::DeviceManager::getInstance()->getCurrentDevice(), nullptr);
        window.reset();
        runPostedMessages();
        amp->settle();
        EXPECT_EQ(amp->getOpenInputCount(), 0);
    }
}

} // namespace
