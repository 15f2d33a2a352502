#include "capture/AudioPlayBase.h"

#include "capture/AudioPlayMac.h"

AudioPlayBase *AudioPlayBase::AllocateAudioPlay() { return new AudioPlayMac; }
