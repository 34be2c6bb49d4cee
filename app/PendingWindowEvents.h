#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// X events of the program's windows that JUCE has not dispatched yet.
//
// JUCE reads the X connection when its socket turns readable. Some of its
// own Xlib calls also read whatever has arrived and move it into Xlib's
// queue: the flush when a window's image is released after painting, the
// check for finished shared-memory paints. An event moved there leaves the
// socket empty and waits for the next event to arrive. Events that come while
// the message thread is held (the device poll's discovery waits a second for
// each amplifier port) are read that way when the window paints next, so a
// close among them would wait, unseen, for some other event.
//
// On the message thread; without an X display nothing happens.

// Dispatches, through JUCE's own X handler, every event that Xlib holds or
// that has arrived on the connection.
void dispatchPendingWindowEvents();

// At every vertical blank of a window's display, dispatches the events left
// in Xlib's queue, in a message of their own rather than in the middle of
// JUCE's frame. Reads nothing from the connection: events still in the socket
// are JUCE's to read.
class PendingWindowEventsWatch
{
public:
    // The window must outlive the watch.
    explicit PendingWindowEventsWatch(juce::Component* window);

private:
    juce::VBlankAttachment attachment;
};
