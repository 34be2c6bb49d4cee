/*
 * The window's content: it shows either the no-device view or the connected-device view and moves
 * through AppState objects in response to button clicks and device-manager notifications. Each
 * state is entered with this component and may hold a background task, which retireState waits for
 * before the state is dropped. Closures from other threads are queued under a mutex and run on the
 * message thread by handleAsyncUpdate. A close asked for while a state is busy only sets
 * closePending, and closing is left to a later closeNow, which stops the poll, disconnects, then
 * quits or exits with a code.
 */
#include "app/MainComponent.h"

#include "app/ConnectedDeviceInfoView.h"
#include "app/InitialDeviceInfoView.h"
#include "app/MessageToast.h"
#include "app/PendingWindowEvents.h"
#include "device/DeviceManager.h"
#include "resources/BinaryData.h"

#include <chrono>

const char* const MainComponent::homePageUrl = "https://tolvo.example/";
const char* const MainComponent::supportPageUrl = "https://support.tolvo.example/hc/en-us/requests/new";

// The initial state is built here but entered only at the end of the constructor, once every view,
// button listener and the device-manager listener exist.
MainComponent::MainComponent(AppSettings settings_)
    : settings(settings_), urlOpener([](const juce::URL& url) { url.launchInDefaultBrowser(); }),
      state(std::make_unique<InitialAppState>())
{
    speakerImage = juce::ImageFileFormat::loadFrom(BinaryData::grelmSpeaker_png,
                                                   static_cast<size_t>(BinaryData::grelmSpeaker_pngSize));

    speakerButton = std::make_unique<juce::ImageButton>(juce::String());
    speakerButton->setImages(true, true, true, speakerImage, 1.0f, juce::Colours::transparentBlack,
                             speakerImage, 1.0f, juce::Colours::transparentBlack, speakerImage, 1.0f,
                             juce::Colours::transparentBlack, 0.0f);
    addAndMakeVisible(*speakerButton);

    initialView = std::make_unique<InitialDeviceInfoView>();
    addAndMakeVisible(*initialView);
    getConnectButton().addListener(this);
    initialView->learnMoreButton->addListener(this);
    initialView->helpButton->addListener(this);

    connectedView = std::make_unique<ConnectedDeviceInfoView>();
    addChildComponent(*connectedView);
    getEjectButton().addListener(this);
    getCheckButton().addListener(this);

    toast = std::make_unique<MessageToast>();
    addChildComponent(*toast);

    setSize(defaultWidth, defaultHeight);

    // The listener captures this; the destructor swaps in an empty one before the component is
    // gone.
    mv::DeviceManager::getInstance()->setListener([this](mv::DeviceManager* manager)
                                                  { devicesChanged(manager); });

    state->enter(this);
}

MainComponent::~MainComponent()
{
    // Closures posted before now find the component gone and do nothing.
    lifetime.reset();
    // Setting closed first makes buttonClicked, devicesChanged and closeNow do nothing from here
    // on.
    closed = true;
    cancelPendingUpdate();
    {
        std::lock_guard<std::mutex> lock(uiClosuresMutex);
        uiClosures.clear();
    }

    auto* manager = mv::DeviceManager::getInstance();
    manager->stopTimer();
    manager->setListener([](mv::DeviceManager*) {});
    // The state's task is waited for before disconnect, so it never sees the device disconnected
    // under it.
    retireState();
    manager->disconnect();
}

juce::TextButton& MainComponent::getConnectButton()
{
    return *initialView->connectButton;
}

DeviceInfoEditView& MainComponent::getRow(int index)
{
    // The index is not checked; the eject button is row 0's and the check button row 2's.
    return *connectedView->rows[static_cast<size_t>(index)];
}

juce::TextButton& MainComponent::getEjectButton()
{
    return *getRow(0).button;
}

juce::TextButton& MainComponent::getCheckButton()
{
    return *getRow(2).button;
}

void MainComponent::queueUiClosure(std::function<void()> closure)
{
    std::lock_guard<std::mutex> lock(uiClosuresMutex);
    // Only appends; the closure runs at a later handleAsyncUpdate, in queue order.
    uiClosures.push_back(std::move(closure));
}

void MainComponent::handleAsyncUpdate()
{
    // Run unlocked, so a closure may queue another one.
    std::deque<std::function<void()>> pending;
    {
        std::lock_guard<std::mutex> lock(uiClosuresMutex);
        pending.swap(uiClosures);
    }
    for (auto& closure : pending)
    {
        // Empty closures are skipped.
        if (closure)
            closure();
    }
}

void MainComponent::setState(std::unique_ptr<AppState> next)
{
    // Closures of the old state are dropped from now on.
    ++stateToken;
    state = std::move(next);
    state->enter(this);
}

void MainComponent::retireState()
{
    if (state == nullptr)
        return;
    // A state without a task, or whose future is already consumed, is dropped at once.
    if (auto* task = state->getTask(); task != nullptr && task->valid())
    {
        using namespace std::chrono_literals;
        while (task->wait_for(0ms) != std::future_status::ready)
        {
            // The task may wait for the message thread (port listing and
            // opening); serve it unless the loop is ending, in which case
            // such waits fail at once.
            auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
            if (messageManager != nullptr && messageManager->isThisTheMessageThread() &&
                !messageManager->hasStopMessageBeenSent())
                messageManager->runDispatchLoopUntil(10);
            else
                task->wait_for(10ms);
        }
    }
    state.reset();
}

void MainComponent::buttonClicked(juce::Button* button)
{
    // Clicks are ignored once a close has been asked for, even one still waiting for a busy state.
    if (closed || closePending)
        return;

    if (button == initialView->learnMoreButton.get())
    {
        urlOpener(juce::URL(homePageUrl));
    }
    else if (button == initialView->helpButton.get())
    {
        urlOpener(juce::URL(supportPageUrl));
    }
    else if (button == &getConnectButton())
    {
        // A click posted by devicesChanged may arrive after a user's click.
        if (stateIs<InitialAppState>())
            setState(std::make_unique<ConnectingAppState>());
    }
    else if (button == &getEjectButton())
    {
        if (stateIs<ConnectedAppState>())
            setState(std::make_unique<InitialAppState>());
    }
    else if (button == &getCheckButton())
    {
        if (stateIs<ConnectedAppState>())
            setState(std::make_unique<FirmwareCheckingAppState>());
    }
}

void MainComponent::devicesChanged(mv::DeviceManager* manager)
{
    // The poll's discovery has held the message thread; what the window got
    // meanwhile, a close above all, comes before the change it found.
    dispatchPendingWindowEvents();
    if (closed || closePending)
        return;

    // With no current device, an idle window clicks connect itself; the posted click is rechecked
    // in buttonClicked against the state at that moment.
    if (manager->getCurrentDevice() == nullptr)
    {
        if (stateIs<InitialAppState>())
            getConnectButton().triggerClick();
    }
    else if (stateIs<ConnectedAppState>() || stateIs<FirmwareCheckingAppState>())
    {
        // The device may be gone; nothing has been written to it yet.
        setState(std::make_unique<InitialAppState>());
    }
}

void MainComponent::requestClose(std::function<void()> quit)
{
    if (closed)
        return;
    quitFunction = std::move(quit);
    // A busy state keeps the quit function for the deferred close; closeNow later uses it only for
    // exit code 0.
    if (state != nullptr && state->isBusy())
    {
        closePending = true;
        return;
    }
    finishClose();
}

void MainComponent::finishClose()
{
    closeNow(0);
}

void MainComponent::closeNow(int exitCode)
{
    if (closed)
        return;
    // Read before closePending is cleared: true only for a deferred close that brought a quit
    // function. Example: closeNow(1) after such a close, with exitHandler set, calls
    // exitHandler(1); closeNow(0) calls quitFunction instead.
    const bool byCloseButton = closePending && quitFunction;
    closed = true;
    closePending = false;
    auto* manager = mv::DeviceManager::getInstance();
    manager->stopTimer();
    manager->disconnect();
    // Without an exitHandler, every exit code ends through quitFunction, if there is one.
    if ((byCloseButton && exitCode == 0) || !exitHandler)
    {
        if (quitFunction)
            quitFunction();
    }
    else
    {
        exitHandler(exitCode);
    }
}

void MainComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    juce::Component* view = initialView->isVisible() ? static_cast<juce::Component*>(initialView.get())
                                                     : static_cast<juce::Component*>(connectedView.get());

    // Horizontally the speaker gets width w - 150 starting at x = 75, so for w = 800 it spans 75
    // to 725; the view then takes the full width.
    horizontalLayout.setItemLayout(0, w - 150, w - 150, w - 150);
    juce::Component* picture[] = {speakerButton.get()};
    horizontalLayout.layOutComponents(picture, 1, 75, 0, w - 150, h, false, true);
    juce::Component* viewOnly[] = {view};
    horizontalLayout.layOutComponents(viewOnly, 1, 0, 0, w, h, false, true);

    // Vertically from y = 93: the speaker up to 256 high, the view at least 256, and the null item
    // takes any rest; this pass keeps the x and width of the passes above.
    verticalLayout.setItemLayout(0, 0, 256, 256);
    verticalLayout.setItemLayout(1, 256, h, h);
    verticalLayout.setItemLayout(2, 0, h, h);
    juce::Component* column[] = {speakerButton.get(), view, nullptr};
    verticalLayout.layOutComponents(column, 3, 0, 93, w, h, true, false);

    const int viewBottom = view->getBottom();
    // The toast sits 16 below the view, 32 in from each side, at most 64 high. Example: h = 600,
    // view bottom at 500, gives height 64 and top 516.
    toast->setSize(w - 64, juce::jmin(64, h - viewBottom));
    toast->setTopLeftPosition(32, viewBottom + 16);
}

void MainComponent::paint(juce::Graphics& g)
{
    // Built at the first paint from the size at that moment.
    static const juce::ColourGradient background(juce::Colour(0xff3c3c3c), 0.0f, 0.0f,
                                                 juce::Colour(0xff171717), static_cast<float>(getWidth()),
                                                 getHeight() * 0.3f, true);
    // The saved state restores the previous fill once paint returns.
    juce::Graphics::ScopedSaveState saved(g);
    g.setGradientFill(background);
    g.fillAll();
}
