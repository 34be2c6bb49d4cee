#pragma once

// The port layer over JUCE's MIDI devices. Constructing one installs the
// filter that lets each of ALSA's error messages through once.

#include "device/MidiPortLayer.h"

namespace mv
{

class JuceMidiPortLayer : public MidiPortLayer
{
public:
    JuceMidiPortLayer();

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput(int index, MidiInputPortCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput(int index) override;
};

} // namespace mv
