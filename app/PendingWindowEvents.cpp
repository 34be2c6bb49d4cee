// JUCE declares its X window system to code that asks for the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/PendingWindowEvents.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace
{

::Display* juceDisplay()
{
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    return windows != nullptr && windows->isX11Available() ? windows->getDisplay() : nullptr;
}

int queuedEvents(::Display* display, int mode)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued(display, mode);
}

} // namespace

void dispatchPendingWindowEvents()
{
    auto* display = juceDisplay();
    if (display == nullptr || queuedEvents(display, QueuedAfterReading) == 0)
        return;
    // The handler JUCE runs when the connection turns readable; it dispatches
    // until Xlib holds no event.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(
        juce::X11Symbols::getInstance()->xConnectionNumber(display));
}

PendingWindowEventsWatch::PendingWindowEventsWatch(juce::Component* window)
    : attachment(window,
                 []
                 {
                     auto* display = juceDisplay();
                     if (display != nullptr && queuedEvents(display, QueuedAlready) > 0)
                         juce::MessageManager::callAsync([] { dispatchPendingWindowEvents(); });
                 })
{
}
