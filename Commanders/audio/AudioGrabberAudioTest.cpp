// The audio test of the audio grabber: its start and stop commands, the test
// chain's wiring and the settings the test clock runs with.

#include "Commanders/audio/AudioGrabberCommander.h"

// To be filled by the audio-test work; empty so the node links meanwhile.
void AudioGrabberCommander::onAudioGrabberStartForSettingCmd(Command *) {}

void AudioGrabberCommander::onAudioGrabberStopForSettingCmd(Command *) {}

void AudioGrabberCommander::DisconnectFromSetting() {}

void AudioGrabberCommander::ReplaceSomeSetting() {}

void AudioGrabberCommander::RestoreSomeSetting() {}

void AudioGrabberCommander::EndAudioTest() {}
