#pragma once

// Keeps the standard streams from ending or hanging the program, an update
// above all:
// - each of descriptors 0, 1 and 2 that is closed gets /dev/null, so that
//   no descriptor the program opens later (JUCE's message-queue socket)
//   takes its number and receives, say, the progress lines;
// - SIGPIPE is ignored for the whole process: a write to a pipe whose
//   reader has gone fails instead of killing the program.
// Called by the first static object the program builds (StartupObjects.cpp),
// at this init_priority rank, before anything opens a descriptor.
constexpr int standardStreamGuardsInitPriority = 101;

void guardStandardStreams();
