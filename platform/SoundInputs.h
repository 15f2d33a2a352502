#pragma once
// The system's sound inputs: PulseAudio's sources when a server answers
// within the wait, else ALSA's capture devices. Model ids are
// "pulse:<source-name>" and "alsa:<pcm-name>"; names never hold "|".

#include "platform/CaptureDeviceSource.h"

#include <string>
#include <vector>

struct SoundInputSnapshot
{
    bool pulseAnswered = false;
    std::vector<PlatformCaptureDevice> inputs;
    std::string defaultInputName; // display name; empty when none
};

// PulseAudio's sources (monitors included), or, with no server, ALSA's.
// Never autospawns a server; waits at most timeoutMs for PulseAudio.
SoundInputSnapshot TakeSoundInputSnapshot(int timeoutMs = 2000);

// PulseAudio only; pulseAnswered false when no server answered in time.
SoundInputSnapshot TakePulseSnapshot(int timeoutMs);
// ALSA's capture PCMs (the "null" sink of silence left out); the default is
// the "default" PCM when there is one.
SoundInputSnapshot TakeAlsaSnapshot();
