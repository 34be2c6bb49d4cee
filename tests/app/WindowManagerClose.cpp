// JUCE declares its X window system to code that asks for the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "WindowManagerClose.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cstring>

namespace apptest
{

namespace
{

::Display* testConnection = nullptr;
// Both atoms stay None until prepareWindowManagerClose succeeds; they are set in the same step as
// the connection, which is all that sendWindowManagerClose checks.
Atom protocolsAtom = None;
Atom deleteWindowAtom = None;

} // namespace

bool prepareWindowManagerClose()
{
    // Only the first successful call connects; later calls return true at once and keep the same
    // connection and atoms.
    if (testConnection == nullptr)
    {
        testConnection = XOpenDisplay(nullptr);
        if (testConnection == nullptr)
            return false;
        // False for only_if_exists makes the server create each atom when it is missing, as on a
        // bare Xvfb.
        protocolsAtom = XInternAtom(testConnection, "WM_PROTOCOLS", False);
        deleteWindowAtom = XInternAtom(testConnection, "WM_DELETE_WINDOW", False);
        // Waits until the server has handled both interns, so the atoms exist before JUCE opens
        // its own display.
        XSync(testConnection, False);
    }
    return true;
}

void sendWindowManagerClose(uint64_t window)
{
    if (testConnection == nullptr)
        return;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<::Window>(window);
    event.xclient.message_type = protocolsAtom;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindowAtom);
    event.xclient.data.l[1] = CurrentTime;
    // With NoEventMask and no propagation, the event goes to the client that created the window,
    // that is, JUCE.
    XSendEvent(testConnection, static_cast<::Window>(window), False, NoEventMask, &event);
    XSync(testConnection, False);
}

int readJuceConnectionIntoXlibQueue()
{
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windows == nullptr || windows->getDisplay() == nullptr)
        return 0;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAfterReading counts what Xlib already queues and, only when that is empty, reads the
    // socket without flushing.
    return XEventsQueued(windows->getDisplay(), QueuedAfterReading);
}

} // namespace apptest
