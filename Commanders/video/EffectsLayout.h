#pragma once
// The compositor's layout rules: which screen and camera states show each
// broadcasting mode (0 screen only, 1 camera only, 2 screen with a camera
// inset, 4 perspective mix), and how a mode change retargets the quads. The
// compositor node calls these as its own steps; they live apart from it so
// that the rules stand on their own.
// Threads: the processor's; no state of its own.

#include <memory>

class GlEffectAnimation;

class EffectsLayout
{
public:
    // Replaces animation with a new one for cameraCount cameras whose quads
    // stand at currentMode's layout (targets) after a finished move from
    // previousMode's (currents); a mode outside 0, 1, 2, 4 leaves its states
    // at zero. The animation's time is 1 afterwards.
    static void InitializeAnimation(std::unique_ptr<GlEffectAnimation> &animation, int cameraCount, int currentMode,
                                    int previousMode);
    // Retargets the quads for mode and starts a one-second move from where
    // they stand; the animation's mode becomes mode. A mode outside 0, 1, 2, 4
    // keeps the targets (the quads stay put).
    static void SetAnimatorMode(GlEffectAnimation *animation, int mode);

private:
    static void SetModeStates(GlEffectAnimation *animation, int mode, bool target);
};
