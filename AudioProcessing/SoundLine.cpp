/*
 * Decides, in sample frames, whether a capture block continues its line, how far that line moves
 * toward the time model, and how the mixer joins a block to its channel's line.
 */
#include "AudioProcessing/SoundLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

bool SoundLine::Continues(double gapFrames) const
{
    return std::fabs(gapFrames) <= Frames(kContinuityMs);
}

double SoundLine::TowardModel(double errorFrames, double durationFrames, bool &reanchor) const
{
    reanchor = std::fabs(errorFrames) > Frames(kReanchorMs);
    if (reanchor)
        return 0.0;
    const double deadband = Frames(kDeadbandMs);
    if (!(std::fabs(errorFrames) > deadband))
        return 0.0;
    const double most = kSlewRate * durationFrames;
    // At 48000 Hz the dead band is 960 frames, so an error of 1000 frames over a 4800-frame block
    // moves the line by min(40, 0.96) = 0.96 frames.
    return std::clamp(errorFrames - std::copysign(deadband, errorFrames), -most, most);
}

SoundLine::Join SoundLine::JoinOf(int64_t awayFrames, int64_t blockFrames) const
{
    const int64_t away = std::llabs(awayFrames);
    if (away >= SnapFrames())
        return AtStamp;
    if (away <= FollowAfterFrames())
        return EndToEnd;
    if (awayFrames < 0)
        return blockFrames > 1 ? LeaveOutFirst : EndToEnd;
    return SayFirstTwice;
}
