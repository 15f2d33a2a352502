/*
 * Maps each broadcasting mode to a screen state and a camera state on a GlEffectAnimation, written
 * either as targets or as starting states. InitializeAnimation builds a fresh animation that
 * already stands finished at the current mode, as if it had come from the previous one.
 * SetAnimatorMode retargets a live animation for a mode change and reads its old mode before
 * overwriting it, so the camera's entry or exit path depends on the layout it leaves.
 */
#include "Commanders/video/EffectsLayout.h"

#include "Commanders/video/GlEffectAnimation.h"

// With target true the states become where the quads go, with false where they start; modes other
// than 0, 1, 2 and 4 write nothing.
void EffectsLayout::SetModeStates(GlEffectAnimation *a, int mode, bool target)
{
    switch (mode) {
    case 0:
        a->SetDesktopState(GlEffectAnimation::DESKTOP_FULL, target);
        a->SetCameraState(GlEffectAnimation::CAMERA_OUT_LEFT, target);
        break;
    case 1:
        a->SetDesktopState(GlEffectAnimation::DESKTOP_OUT_RIGHT, target);
        a->SetCameraState(GlEffectAnimation::CAMERA_FULL, target);
        break;
    case 2:
        a->SetDesktopState(GlEffectAnimation::DESKTOP_FULL, target);
        a->SetCameraState(GlEffectAnimation::CAMERA_INSET, target);
        break;
    case 4:
        a->SetDesktopState(GlEffectAnimation::DESKTOP_TURNED, target);
        a->SetCameraState(GlEffectAnimation::CAMERA_BESIDE, target);
        break;
    default:
        break;
    }
}

void EffectsLayout::InitializeAnimation(std::unique_ptr<GlEffectAnimation> &animation, int cameraCount,
                                        int currentMode, int previousMode)
{
    // The old animation is released before the new one is made, so the two never exist together.
    animation.reset();
    animation = std::make_unique<GlEffectAnimation>();
    GlEffectAnimation *a = animation.get();
    a->SetCameraCount(cameraCount);
    SetModeStates(a, currentMode, true);
    // The previous mode's states are the starting point, written after the targets.
    SetModeStates(a, previousMode, false);
    a->SetMode(currentMode);
    a->CalculateSpeed();
    // Jumping to the end of the computed move leaves the quads at currentMode's layout without any
    // visible motion.
    a->FinishAnimation();
}

void EffectsLayout::SetAnimatorMode(GlEffectAnimation *a, int mode)
{
    // A camera comes in from its resting place only when the screen stood
    // alone; in any other case it moves on from where it is.
    const bool fromScreenAlone = a->Mode() == 0 && a->AnimationTime() >= 1.0f;
    switch (mode) {
    case 0:
        a->SetDesktopState(GlEffectAnimation::DESKTOP_FULL, true);
        // Leaving the inset (old mode 2) the camera exits downward, from any other mode to the
        // left; for example 2 to 0 gives CAMERA_OUT_BELOW.
        a->SetCameraState(a->Mode() == 2 ? GlEffectAnimation::CAMERA_OUT_BELOW : GlEffectAnimation::CAMERA_OUT_LEFT,
                          true);
        break;
    case 1:
        a->SetDesktopState(GlEffectAnimation::DESKTOP_OUT_RIGHT, true);
        a->SetCameraState(GlEffectAnimation::CAMERA_FULL, true);
        break;
    case 2:
        a->SetDesktopState(GlEffectAnimation::DESKTOP_FULL, true);
        a->SetCameraState(GlEffectAnimation::CAMERA_INSET, true);
        // For example, 0 settled at time 1.0 then 2: the camera starts below and slides up into
        // the inset; from mode 1 it shrinks from full size instead.
        if (fromScreenAlone)
            a->SetCameraState(GlEffectAnimation::CAMERA_OUT_BELOW, false);
        break;
    case 4:
        a->SetDesktopState(GlEffectAnimation::DESKTOP_TURNED, true);
        a->SetCameraState(GlEffectAnimation::CAMERA_BESIDE, true);
        if (fromScreenAlone)
            a->SetCameraState(GlEffectAnimation::CAMERA_OUT_LEFT, false);
        break;
    default:
        break;
    }
    a->CalculateSpeed();
    // SetMode comes last because case 0 and fromScreenAlone read the old mode through Mode().
    a->SetMode(mode);
}
