#include "AudioProcessing/VolumeSliderScale.h"

#include <algorithm>
#include <cmath>

namespace volume_scale {

namespace {

// Truncates toward zero; a far-off gain keeps its side of the scale instead
// of overflowing the integer.
int Truncate(double position)
{
    return int(std::clamp(position, -1e9, 1e9));
}

} // namespace

double MaxVolume()
{
    // +18 dB taken relative to a 16-bit full scale, as the level meters count it.
    static const double max = std::pow(10.0, (18.0 + 20.0 * std::log10(32767.0)) / 20.0) / 32767.0;
    return max;
}

int VolumeToPosition(double volume, double min, double max)
{
    if (volume < 1.0)
        return Truncate((volume - min) / (1.0 - min) * kUnityPosition + 0.5);
    if (volume > 1.0)
        return Truncate((volume - 1.0) / (max - 1.0) * kUnityPosition + 0.5 + kUnityPosition);
    return kUnityPosition; // unity, or not a number
}

double PositionToVolume(int position, double min, double max)
{
    if (position < kUnityPosition)
        return min + (1.0 - min) * position / kUnityPosition;
    if (position == kUnityPosition)
        return 1.0;
    return 1.0 + (max - 1.0) * (position - kUnityPosition) / kUnityPosition;
}

} // namespace volume_scale
