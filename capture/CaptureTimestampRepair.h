#pragma once
// A time base per capture device for the video and audio sample times of the
// device layer: each stream is rebased to start at zero with its first
// accepted sample, follows a change of its time scale, and the audio is held
// back while the device's video has been prepared but has not yet delivered.
// Times count ticks of 1/scale second. Nothing in the pipeline calls these:
// its stamps come from the device time model (capture/TimeStampUnitManager.h).
//
// Threads: the table takes no lock; the functions must not run concurrently.

#include <cstdint>

void InitVideoTimestamp(const void *device);
void InitAudioTimestamp(const void *device);
// True when time may be used (rebased where the device has an entry); false
// for the one frame that only arms the video time base.
bool FixVideoTimestamp(const void *device, int64_t &time, int64_t scale);
// True when time may be used; false while the device's video is prepared but
// has not armed its time base.
bool FixAudioTimestamp(const void *device, int64_t &time, int64_t scale);
void CleanupVideoTimestamp(const void *device);
void CleanupAudioTimestamp(const void *device);
