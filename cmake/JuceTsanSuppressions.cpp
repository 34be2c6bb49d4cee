// Compiled into every program that links JUCE, under ThreadSanitizer only.
// JUCE's SIGINT handler sets a plain bool that its message loop reads: a race
// in JUCE's own code whenever the signal lands on another thread.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions()
{
    return "race:keyboardBreakSignalHandler\n"
           "race:juce::LinuxErrorHandling::keyboardBreakOccurred\n";
}
