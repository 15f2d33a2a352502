#pragma once
// The one scale between a gain (1.0 unity) and a position of the mixer's
// volume sliders (0 to 1023, 512 unity): piecewise linear with its knee at
// 512, the top gain of +18 dB landing on 1024, one past the sliders' end.
// The mixer window's sliders, the root's maximum gain and the recorders'
// device input volume all read it from here. Pure functions; any thread.

namespace volume_scale {

constexpr int kUnityPosition = 512;
// The position of the maximum gain; the sliders themselves stop at 1023.
constexpr int kTopPosition = 1024;

// +18 dB as a gain factor, about 7.943282347.
double MaxVolume();

// Truncated toward zero and not clamped to the sliders' range (they clamp
// when set): a gain above max gives a position past 1024, a negative gain a
// negative one, an infinite gain +-1e9; 1.0 and a gain that is not a number
// give 512.
int VolumeToPosition(double volume, double min, double max);
// Exactly 1.0 at 512; min at 0 and max at 1024, linear on either side.
double PositionToVolume(int position, double min, double max);

} // namespace volume_scale
