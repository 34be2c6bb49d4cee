#pragma once

// A close as a window manager sends it, WM_DELETE_WINDOW in a WM_PROTOCOLS
// client message, from an X connection of the test's own; and what JUCE's
// own Xlib calls do to the events that have arrived. Needs an X display
// (xvfb-run).

#include <cstdint>

namespace apptest
{

// Opens the test's connection and makes both atoms exist. Call it before JUCE
// opens its display: JUCE asks for closes only when the atoms exist by then,
// and a bare Xvfb has none. The connection stays open, so that Xvfb, which
// resets when its last client leaves, keeps them. False without a display.
bool prepareWindowManagerClose();

// Sends the close to the window and returns once the X server has handled
// it. From any thread, one call at a time.
void sendWindowManagerClose(uint64_t window);

// What JUCE's flush after painting does: reads whatever has arrived on JUCE's
// X connection into Xlib's queue, leaving the socket empty. The number of
// events Xlib then holds. On the message thread.
int readJuceConnectionIntoXlibQueue();

} // namespace apptest
