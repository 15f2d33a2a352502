/*
 * Tests the table of quad states in GlEffectAnimation and its one-second moves, then how
 * EffectsLayout maps modes onto those states. Slot 0 of an animation holds the screen and slots 1
 * to 3 hold the cameras. Each slot has a current and a target FrameState. Blend and ExpectNear
 * work out and compare the expected state part-way through a move. CameraIndex lets the checks
 * name a camera's states by set-up, camera and role rather than by raw table index.
 */
#include "Commanders/video/GlEffectAnimation.h"

#include "Commanders/video/EffectsLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using GA = GlEffectAnimation;

// The expected state a fraction t of the way from a to b: SetDelta takes the step between them and
// Inc adds t of it to a copy of a. With t = 0.5 this gives the midpoint.
FrameState Blend(const FrameState &a, const FrameState &b, float t)
{
    FrameState d;
    d.SetDelta(a, b);
    FrameState r = a;
    r.Inc(d, t);
    return r;
}

// Compares float by float with a tolerance, since an animation built from several steps need not
// round like one Blend. The message counts floats from 1.
void ExpectNear(const FrameState &got, const FrameState &want, float tol = 1e-5f)
{
    for (int i = 0; i < FrameState::FLOAT_COUNT; ++i)
        EXPECT_NEAR(got.v[i], want.v[i], tol) << "float " << i + 1;
}

// Table index of camera `camera` (1-based) in state `state` with `count`
// cameras.
int CameraIndex(int count, int camera, int state)
{
    // Each camera has 5 states. One camera starts after the 3 screen states, two after one
    // camera's 5 (8), three after two cameras' 10 (18). For example, camera 2 of 3 in state 4 is
    // 18 + 5 + 4 = 27.
    const int base = count == 1 ? 3 : (count == 2 ? 8 : 18);
    return base + (camera - 1) * 5 + state;
}

// Bounding box of the four corners, for checks that do not care which corner is which.
float MinX(const FrameState &s) { return std::min({s.X(1), s.X(2), s.X(3), s.X(4)}); }
float MaxX(const FrameState &s) { return std::max({s.X(1), s.X(2), s.X(3), s.X(4)}); }
float MinY(const FrameState &s) { return std::min({s.Y(1), s.Y(2), s.Y(3), s.Y(4)}); }
float MaxY(const FrameState &s) { return std::max({s.Y(1), s.Y(2), s.Y(3), s.Y(4)}); }

} // namespace

// Each quad of the table must be a quad seen the right way round: corner 1
// bottom-left, 2 top-left, 3 top-right, 4 bottom-right, with vertical side
// edges. A slipped number in the table breaks one of these.
TEST(GlEffectAnimationTest, EveryTableQuadIsUprightAndUnmirrored)
{
    GA a;
    for (int i = 0; i < GA::STATE_COUNT; ++i) {
        SCOPED_TRACE(i);
        const FrameState &s = a.TableState(i);
        EXPECT_EQ(s.X(1), s.X(2));
        EXPECT_EQ(s.X(3), s.X(4));
        EXPECT_LT(s.X(1), s.X(4));
        EXPECT_LT(s.Y(1), s.Y(2));
        EXPECT_LT(s.Y(4), s.Y(3));
        EXPECT_EQ(s.Z(1), s.Z(2));
        EXPECT_EQ(s.Z(3), s.Z(4));
        // The two side edges may lie at different depths, as in the turned quads, but neither edge
        // goes above z 0.
        EXPECT_LE(s.Z(1), 0.0f);
        EXPECT_LE(s.Z(3), 0.0f);
        EXPECT_GT(s.FractionX(), 0.0f);
        EXPECT_EQ(s.FractionY(), 1.0f);
    }
}

// The roles of the camera states hold for every camera of every set-up:
// 0 outside on the left, 1 on the left edge inside, 2 below the picture,
// 3 on the bottom edge inside, 2 and 3 the same quad moved up by its height.
TEST(GlEffectAnimationTest, CameraStatesKeepTheirRoles)
{
    GA a;
    for (int count = 1; count <= 3; ++count)
        for (int camera = 1; camera <= count; ++camera) {
            SCOPED_TRACE(testing::Message() << count << " cameras, camera " << camera);
            const FrameState &out = a.TableState(CameraIndex(count, camera, 0));
            const FrameState &beside = a.TableState(CameraIndex(count, camera, 1));
            const FrameState &below = a.TableState(CameraIndex(count, camera, 2));
            const FrameState &inset = a.TableState(CameraIndex(count, camera, 3));
            const FrameState &full = a.TableState(CameraIndex(count, camera, 4));
            EXPECT_LE(MaxX(out), -1.0f);
            EXPECT_LE(MaxY(below), -1.0f);
            EXPECT_EQ(MinY(inset), -1.0f);
            EXPECT_GE(MinX(inset), -1.0f);
            EXPECT_LE(MaxY(inset), 1.0f);
            EXPECT_EQ(MaxY(below), MinY(inset));
            EXPECT_EQ(MinX(below), MinX(inset));
            EXPECT_EQ(MaxX(below), MaxX(inset));
            // With one camera, the beside state starts at x -1.2 (see
            // NamedStatesHaveTheirCorners), so these edge checks hold only for stacked set-ups.
            if (count > 1) {
                // Stacked on the left edge; the outside state is the same
                // quad moved left by its width.
                EXPECT_EQ(MinX(beside), -1.0f);
                EXPECT_EQ(MinY(out), MinY(beside));
                EXPECT_EQ(MaxY(out), MaxY(beside));
            }
            // The split picture reaches the picture's outer edges.
            EXPECT_TRUE(MinX(full) == -1.0f || MaxX(full) == 1.0f);
        }
    // Cameras of one set-up do not overlap in the stacked and row states.
    for (int count = 2; count <= 3; ++count)
        for (int state : {1, 3})
            for (int c1 = 1; c1 <= count; ++c1)
                for (int c2 = c1 + 1; c2 <= count; ++c2) {
                    const FrameState &p = a.TableState(CameraIndex(count, c1, state));
                    const FrameState &q = a.TableState(CameraIndex(count, c2, state));
                    // Two boxes are apart when one ends at or before the other begins on either
                    // axis; boxes that only touch at an edge count as apart.
                    const bool apart = MaxX(p) <= MinX(q) || MaxX(q) <= MinX(p) || MaxY(p) <= MinY(q) ||
                                       MaxY(q) <= MinY(p);
                    EXPECT_TRUE(apart) << count << " cameras, state " << state << ", cameras " << c1 << " " << c2;
                }
}

TEST(GlEffectAnimationTest, NamedStatesHaveTheirCorners)
{
    GA a;
    // Values run corner 1 to 4, each as x, y, z, then FractionX and FractionY. Table state 1 is
    // the turned screen: its left edge sits at x -0.6, pushed back to z -0.3.
    ExpectNear(a.TableState(1), FrameState(-0.6f, -1, -0.3f, -0.6f, 1, -0.3f, 1, 1, 0, 1, -1, 0, 1, 1));
    ExpectNear(a.TableState(CameraIndex(1, 1, 1)),
               FrameState(-1.2f, -0.45f, 0, -1.2f, 0.45f, 0, -0.3f, 0.45f, 0, -0.3f, -0.45f, 0, 0.6f, 1));
    // With three cameras, the split picture gives camera 1 the top right from y 0.1 and camera 3
    // the bottom right up to y -0.1. Both start at x 0.05, with the left edge at z -0.8.
    ExpectNear(a.TableState(CameraIndex(3, 1, 4)),
               FrameState(0.05f, 0.1f, -0.8f, 0.05f, 1, -0.8f, 1, 1, 0, 1, 0.1f, 0, 1, 1));
    ExpectNear(a.TableState(CameraIndex(3, 3, 4)),
               FrameState(0.05f, -1, -0.8f, 0.05f, -0.1f, -0.8f, 1, -0.1f, 0, 1, -1, 0, 1, 1));
}

TEST(GlEffectAnimationTest, CameraCountChoosesTheSlotsThatMove)
{
    struct Case {
        int count;
        bool moved[4];
    } cases[] = {
        {0, {false, false, false, false}}, {1, {false, true, false, false}}, {2, {false, true, true, false}},
        {3, {false, true, true, true}},    {4, {false, false, false, false}}, {-1, {false, false, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        GA a;
        // Only counts 1 to 3 move slots 1 to count. Counts 0, 4 and -1 move none, and screen slot
        // 0 never moves. Both the target and the current state leave the default FrameState.
        a.SetCameraCount(c.count);
        a.SetCameraState(GA::CAMERA_INSET, true);
        a.SetCameraState(GA::CAMERA_FULL, false);
        for (int slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(!(a.TargetState(slot) == FrameState()), c.moved[slot]) << "slot " << slot;
            EXPECT_EQ(!(a.CurrentState(slot) == FrameState()), c.moved[slot]) << "slot " << slot;
        }
    }
}

TEST(GlEffectAnimationTest, MoveRunsOneSecondWhateverTheSteps)
{
    struct Case {
        const char *name;
        float steps[4];
        float time;
        float fraction; // of the way done
    } cases[] = {
        {"half", {0.5f, 0, 0, 0}, 0.5f, 0.5f},
        {"three ticks", {0.2f, 0.3f, 0.1f, 0}, 0.6f, 0.6f},
        {"exactly one", {0.25f, 0.75f, 0, 0}, 1.0f, 1.0f},
        {"long step", {3.0f, 0, 0, 0}, 1.0f, 1.0f},
        {"overshoot", {0.9f, 0.2f, 0, 0}, 1.0f, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GA a;
        a.SetDesktopState(GA::DESKTOP_FULL, false);
        a.SetDesktopState(GA::DESKTOP_OUT_RIGHT, true);
        a.SetCameraState(GA::CAMERA_OUT_LEFT, false);
        a.SetCameraState(GA::CAMERA_FULL, true);
        // The screen runs from table state 0 to 2 and the camera from outside to full, starting at
        // time 0.
        a.CalculateSpeed();
        EXPECT_EQ(a.AnimationTime(), 0.0f);
        // Zero entries are padding and are skipped. Time sums the steps but stops at 1, so 0.9 +
        // 0.2 ends at 1.0, and so does a single 3.0 step. The fraction done always equals the
        // time.
        for (float dt : c.steps)
            if (dt > 0)
                a.AplyAnimation(dt);
        EXPECT_FLOAT_EQ(a.AnimationTime(), c.time);
        ExpectNear(a.CurrentState(0), Blend(a.TableState(0), a.TableState(2), c.fraction));
        ExpectNear(a.CurrentState(1), Blend(a.TableState(CameraIndex(1, 1, 0)), a.TableState(CameraIndex(1, 1, 4)),
                                            c.fraction));
        // A finished move must land exactly on the table states, not just within tolerance.
        if (c.time == 1.0f) {
            EXPECT_EQ(a.CurrentState(0), a.TableState(2));
            EXPECT_EQ(a.CurrentState(1), a.TableState(CameraIndex(1, 1, 4)));
        }
    }
}

TEST(EffectsLayoutTest, InitialLayoutStandsAtTheModeAtOnce)
{
    struct Case {
        int mode;
        int screen;
        int camera; // -1: camera slots all zero
    } cases[] = {{0, 0, 0}, {1, 2, 4}, {2, 0, 3}, {4, 1, 1}, {3, -1, -1}, {-1, -1, -1}};
    // Mode 0 shows the screen whole with cameras outside. Mode 1 puts the screen at table state 2
    // and the cameras at full. Mode 2 is the inset. Mode 4 turns the screen with cameras beside
    // it. Modes 3 and -1 leave every slot default, and cameras above the count always stay
    // default.
    for (int count = 1; count <= 3; ++count)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << count << " cameras");
            std::unique_ptr<GA> a;
            EffectsLayout::InitializeAnimation(a, count, c.mode, c.mode);
            ASSERT_TRUE(a);
            EXPECT_EQ(a->Mode(), c.mode);
            EXPECT_EQ(a->CameraCount(), count);
            // Time 1 means the set-up layout is already settled, so nothing moves on the next
            // AplyAnimation.
            EXPECT_EQ(a->AnimationTime(), 1.0f);
            EXPECT_EQ(a->CurrentState(0), c.screen < 0 ? FrameState() : a->TableState(c.screen));
            for (int camera = 1; camera <= 3; ++camera) {
                const bool shown = c.camera >= 0 && camera <= count;
                EXPECT_EQ(a->CurrentState(camera),
                          shown ? a->TableState(CameraIndex(count, camera, c.camera)) : FrameState())
                    << "camera " << camera;
            }
        }
}

// A new animation replaces the old one and the previous mode's layout is
// the start of a move that has already finished.
TEST(EffectsLayoutTest, InitialLayoutReplacesTheAnimation)
{
    std::unique_ptr<GA> a;
    EffectsLayout::InitializeAnimation(a, 1, 0, 0);
    GA *first = a.get();
    // This mode is overwritten by the next InitializeAnimation.
    a->SetMode(7);
    EffectsLayout::InitializeAnimation(a, 2, 2, 4);
    EXPECT_EQ(a->Mode(), 2);
    EXPECT_EQ(a->CameraCount(), 2);
    // Camera 2 stands at its inset state, which belongs to mode 2, and not at mode 4's beside
    // state.
    EXPECT_EQ(a->CurrentState(2), a->TableState(CameraIndex(2, 2, 3)));
    (void)first;
}

TEST(EffectsLayoutTest, ModeChangeTargetsAndStarts)
{
    struct Case {
        const char *name;
        int from;
        bool settled;
        int to;
        int screenTarget;
        int cameraTarget;
        int cameraStart; // -1: where it stood
    } cases[] = {
        {"screen to inset rises from below", 0, true, 2, 0, 3, 2},
        {"screen to mix slides from the left", 0, true, 4, 1, 1, 0},
        {"inset back to screen leaves downwards", 2, true, 0, 0, 2, -1},
        {"mix back to screen leaves to the left", 4, true, 0, 0, 0, -1},
        {"camera back to screen leaves to the left", 1, true, 0, 0, 0, -1},
        {"to camera alone", 2, true, 1, 2, 4, -1},
        {"mix to inset moves straight", 4, true, 2, 0, 3, -1},
        {"inset to mix moves straight", 2, true, 4, 1, 1, -1},
        {"screen not settled to inset", 0, false, 2, 0, 3, -1},
        {"screen not settled to mix", 0, false, 4, 1, 1, -1},
        {"camera to inset", 1, true, 2, 0, 3, -1},
    };
    for (int count = 1; count <= 3; ++count)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << count << " cameras");
            std::unique_ptr<GA> a;
            EffectsLayout::InitializeAnimation(a, count, c.from, c.from);
            // Built in the mix, then sent to mode 0 and run for half a second. The mode then reads
            // 0, but the quads stand half-way, so any new move must start from there.
            if (!c.settled) {
                // Half-way into the screen-alone layout from the mix.
                EffectsLayout::InitializeAnimation(a, count, 4, 4);
                EffectsLayout::SetAnimatorMode(a.get(), 0);
                a->AplyAnimation(0.5f);
                ASSERT_EQ(a->Mode(), 0);
            }
            FrameState before[4];
            for (int s = 0; s < 4; ++s)
                before[s] = a->CurrentState(s);
            EffectsLayout::SetAnimatorMode(a.get(), c.to);
            EXPECT_EQ(a->Mode(), c.to);
            // Every change restarts the time at 0 and leaves the screen where it stood.
            EXPECT_EQ(a->AnimationTime(), 0.0f);
            EXPECT_EQ(a->TargetState(0), a->TableState(c.screenTarget));
            EXPECT_EQ(a->CurrentState(0), before[0]);
            // Only from a settled screen-alone layout do cameras jump first: below (state 2) for
            // the inset, outside (state 0) for the mix. Leaving for the screen alone heads below
            // from the inset, and outside from the mix or from the camera alone.
            for (int camera = 1; camera <= count; ++camera) {
                SCOPED_TRACE(camera);
                EXPECT_EQ(a->TargetState(camera), a->TableState(CameraIndex(count, camera, c.cameraTarget)));
                EXPECT_EQ(a->CurrentState(camera), c.cameraStart < 0
                                                       ? before[camera]
                                                       : a->TableState(CameraIndex(count, camera, c.cameraStart)));
            }
            // FinishAnimation lands camera 1 exactly on its target.
            a->FinishAnimation();
            EXPECT_EQ(a->CurrentState(1), a->TableState(CameraIndex(count, 1, c.cameraTarget)));
        }
}

TEST(EffectsLayoutTest, RetargetHalfWayRestartsFromWhatIsShown)
{
    std::unique_ptr<GA> a;
    EffectsLayout::InitializeAnimation(a, 1, 0, 0);
    // Camera 1 jumps below (state 2) and heads for the inset (state 3), so after half a second it
    // stands at their midpoint.
    EffectsLayout::SetAnimatorMode(a.get(), 2);
    a->AplyAnimation(0.5f);
    const FrameState halfWay = a->CurrentState(1);
    ExpectNear(halfWay, Blend(a->TableState(CameraIndex(1, 1, 2)), a->TableState(CameraIndex(1, 1, 3)), 0.5f));

    // Back to the screen alone from mode 2: the camera heads below again,
    // from where it stands, and needs a full second for it.
    EffectsLayout::SetAnimatorMode(a.get(), 0);
    EXPECT_EQ(a->CurrentState(1), halfWay);
    // The time restarted at 0 on the retarget, so 0.5 s brings it half-way from halfWay towards
    // below, and a further 0.5 s lands exactly on below.
    a->AplyAnimation(0.5f);
    ExpectNear(a->CurrentState(1), Blend(halfWay, a->TableState(CameraIndex(1, 1, 2)), 0.5f));
    EXPECT_FLOAT_EQ(a->AnimationTime(), 0.5f);
    a->AplyAnimation(0.5f);
    EXPECT_EQ(a->CurrentState(1), a->TableState(CameraIndex(1, 1, 2)));
    EXPECT_EQ(a->AnimationTime(), 1.0f);
}

TEST(EffectsLayoutTest, UnknownModeKeepsTheQuadsWhereTheyAre)
{
    std::unique_ptr<GA> a;
    EffectsLayout::InitializeAnimation(a, 2, 2, 2);
    // Mode 3 has no layout. It is still recorded, but each target is set to where its slot stands,
    // so 0.4 s of animation leaves camera 1 at the two-camera inset.
    EffectsLayout::SetAnimatorMode(a.get(), 3);
    EXPECT_EQ(a->Mode(), 3);
    a->AplyAnimation(0.4f);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(a->CurrentState(s), a->TargetState(s)) << "slot " << s;
    EXPECT_EQ(a->CurrentState(1), a->TableState(CameraIndex(2, 1, 3)));
}
