// The updater's window on one emulated amplifier that holds every reply back
// a few milliseconds, which clicks "Check to update" itself as soon as the
// device view offers it: a window-mode update, the embedded image's 2769
// blocks taking many seconds, for a script to end from outside (its X server
// killed, stop signals). The program is the updater's own application
// object, started as the updater starts.
#include "app/AppState.h"
#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "app/OstrelFwUpgradeLauncherApplication.h"
#include "device/MidiPortLayer.h"
#include "emulator/EmulatedPortLayer.h"
#include "emulator/K7Amplifier.h"

#include <memory>

namespace
{

constexpr int replyDelayMs = 4;

class UpdatingWindowApplication : public OstrelFwUpgradeLauncherApplication, private juce::Timer
{
public:
    UpdatingWindowApplication()
    {
        layer = std::make_shared<emu::EmulatedPortLayer>();
        amplifier = emu::Amplifier::create<emu::K7Amplifier>();
        emu::AmplifierFaults faults;
        faults.replyDelayMs = replyDelayMs;
        amplifier->setFaults(faults);
        layer->addAmplifier(amplifier);
        mv::setMidiPortLayer(layer);
    }

    ~UpdatingWindowApplication() override
    {
        stopTimer();
        mv::setMidiPortLayer(nullptr);
    }

    void initialise(const juce::String& commandLine) override
    {
        OstrelFwUpgradeLauncherApplication::initialise(commandLine);
        startTimer(50);
    }

private:
    void timerCallback() override
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        {
            auto* window = dynamic_cast<MainWindow*>(juce::TopLevelWindow::getTopLevelWindow(i));
            MainComponent* component = window != nullptr ? window->getMainComponent() : nullptr;
            if (component != nullptr && dynamic_cast<ConnectedAppState*>(component->getState()) != nullptr &&
                component->getCheckButton().isEnabled())
            {
                stopTimer();
                component->getCheckButton().triggerClick();
                return;
            }
        }
    }

    std::shared_ptr<emu::EmulatedPortLayer> layer;
    std::shared_ptr<emu::K7Amplifier> amplifier;
};

} // namespace

START_JUCE_APPLICATION(UpdatingWindowApplication)
