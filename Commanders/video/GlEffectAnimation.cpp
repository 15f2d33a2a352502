/*
 * Holds a quad's 14 floats and the arithmetic on them, fills the fixed 33-entry layout table and
 * moves the slots between layouts. SetDesktopState and SetCameraState copy table entries into the
 * current or target states. CalculateSpeed then turns the gap between them into a per-second
 * change and restarts the clock. AplyAnimation adds change times dt until one second has passed,
 * then sets every quad to its target.
 */
#include "Commanders/video/GlEffectAnimation.h"

#include "Commanders/video/TextureBase.h"

FrameState::FrameState(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3,
                       float x4, float y4, float z4, float fx, float fy)
{
    Set(x1, y1, z1, x2, y2, z2, x3, y3, z3, x4, y4, z4, fx, fy);
}

void FrameState::Set(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3,
                     float x4, float y4, float z4, float fx, float fy)
{
    // Copying through a local array keeps v in the same order as the parameters.
    const float in[FLOAT_COUNT] = {x1, y1, z1, x2, y2, z2, x3, y3, z3, x4, y4, z4, fx, fy};
    for (int i = 0; i < FLOAT_COUNT; ++i)
        v[i] = in[i];
}

void FrameState::Set(const FrameState *other)
{
    for (int i = 0; i < FLOAT_COUNT; ++i)
        v[i] = other->v[i];
}

void FrameState::SetDelta(const FrameState &a, const FrameState &b)
{
    for (int i = 0; i < FLOAT_COUNT; ++i)
        v[i] = b.v[i] - a.v[i];
}

void FrameState::Inc(const FrameState &d, float f)
{
    for (int i = 0; i < FLOAT_COUNT; ++i)
        v[i] += d.v[i] * f;
}

// The comparison is exact, so two states reached by different arithmetic may differ by rounding
// and compare unequal.
bool operator==(const FrameState &a, const FrameState &b)
{
    for (int i = 0; i < FrameState::FLOAT_COUNT; ++i)
        if (a.v[i] != b.v[i])
            return false;
    return true;
}

EffectFrame::~EffectFrame() { Destroy(); }

void EffectFrame::Destroy()
{
    // Nulling the pointer makes a second Destroy, such as the destructor's after an explicit call,
    // delete nothing.
    delete m_texture;
    m_texture = nullptr;
}

namespace {

// Offsets of each group in the layout table.
constexpr int kScreen = 0;
// The groups are 3 screen states, one camera's 5 (entries 3 to 7), two cameras' 2 x 5 (8 to 17)
// and three cameras' 3 x 5 (18 to 32), 33 in all.
constexpr int kOneCamera = 3;
constexpr int kTwoCameras = 8;
constexpr int kThreeCameras = 18;

// A quad from its four corners, fractions 1, 1 unless given.
FrameState Quad(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3, float x4,
                float y4, float z4, float fx = 1.0f, float fy = 1.0f)
{
    return FrameState(x1, y1, z1, x2, y2, z2, x3, y3, z3, x4, y4, z4, fx, fy);
}

} // namespace

GlEffectAnimation::GlEffectAnimation()
{
    // Entries must follow the group offsets above and, within each camera, CAMERA_STATE order,
    // because lookups index by base + camera * 5 + state.
    const FrameState table[STATE_COUNT] = {
        // Screen: whole picture, turned away, outside on the right.
        Quad(-1, -1, 0, -1, 1, 0, 1, 1, 0, 1, -1, 0),
        Quad(-0.6f, -1, -0.3f, -0.6f, 1, -0.3f, 1, 1, 0, 1, -1, 0),
        Quad(1.4f, -1, -0.3f, 1.4f, 1, -0.3f, 2.6f, 1, 0, 2.6f, -1, 0),
        // One camera.
        Quad(-1.5f, -0.25f, 0, -1.5f, 0.25f, 0, -1, 0.25f, 0, -1, -0.25f, 0),
        Quad(-1.2f, -0.45f, 0, -1.2f, 0.45f, 0, -0.3f, 0.45f, 0, -0.3f, -0.45f, 0, 0.6f, 1),
        Quad(-1, -1.5f, 0, -1, -1, 0, -0.5f, -1, 0, -0.5f, -1.5f, 0),
        Quad(-1, -1, 0, -1, -0.5f, 0, -0.5f, -0.5f, 0, -0.5f, -1, 0),
        Quad(-1, -1, 0, -1, 1, 0, 1, 1, 0, 1, -1, 0),
        // Two cameras: camera 1.
        Quad(-1.5f, -0.6f, 0, -1.5f, -0.1f, 0, -1, -0.1f, 0, -1, -0.6f, 0),
        Quad(-1, -0.6f, 0, -1, -0.1f, 0, -0.5f, -0.1f, 0, -0.5f, -0.6f, 0),
        Quad(-1, -1.5f, 0, -1, -1, 0, -0.5f, -1, 0, -0.5f, -1.5f, 0),
        Quad(-1, -1, 0, -1, -0.5f, 0, -0.5f, -0.5f, 0, -0.5f, -1, 0),
        Quad(-1, -1, 0, -1, 1, 0, -0.05f, 1, -0.8f, -0.05f, -1, -0.8f),
        // Two cameras: camera 2.
        Quad(-1.5f, 0.1f, 0, -1.5f, 0.6f, 0, -1, 0.6f, 0, -1, 0.1f, 0),
        Quad(-1, 0.1f, 0, -1, 0.6f, 0, -0.5f, 0.6f, 0, -0.5f, 0.1f, 0),
        Quad(-0.4f, -1.5f, 0, -0.4f, -1, 0, 0.1f, -1, 0, 0.1f, -1.5f, 0),
        Quad(-0.4f, -1, 0, -0.4f, -0.5f, 0, 0.1f, -0.5f, 0, 0.1f, -1, 0),
        Quad(0.05f, -1, -0.8f, 0.05f, 1, -0.8f, 1, 1, 0, 1, -1, 0),
        // Three cameras: camera 1.
        Quad(-1.5f, -0.8f, 0, -1.5f, -0.3f, 0, -1, -0.3f, 0, -1, -0.8f, 0),
        Quad(-1, -0.8f, 0, -1, -0.3f, 0, -0.5f, -0.3f, 0, -0.5f, -0.8f, 0),
        Quad(-1, -1.5f, 0, -1, -1, 0, -0.5f, -1, 0, -0.5f, -1.5f, 0),
        Quad(-1, -1, 0, -1, -0.5f, 0, -0.5f, -0.5f, 0, -0.5f, -1, 0),
        Quad(0.05f, 0.1f, -0.8f, 0.05f, 1, -0.8f, 1, 1, 0, 1, 0.1f, 0),
        // Three cameras: camera 2.
        Quad(-1.5f, -0.25f, 0, -1.5f, 0.25f, 0, -1, 0.25f, 0, -1, -0.25f, 0),
        Quad(-1, -0.25f, 0, -1, 0.25f, 0, -0.5f, 0.25f, 0, -0.5f, -0.25f, 0),
        Quad(-0.4f, -1.5f, 0, -0.4f, -1, 0, 0.1f, -1, 0, 0.1f, -1.5f, 0),
        Quad(-0.4f, -1, 0, -0.4f, -0.5f, 0, 0.1f, -0.5f, 0, 0.1f, -1, 0),
        Quad(-1, -1, 0, -1, 1, 0, -0.05f, 1, -0.8f, -0.05f, -1, -0.8f),
        // Three cameras: camera 3.
        Quad(-1.5f, 0.3f, 0, -1.5f, 0.8f, 0, -1, 0.8f, 0, -1, 0.3f, 0),
        Quad(-1, 0.3f, 0, -1, 0.8f, 0, -0.5f, 0.8f, 0, -0.5f, 0.3f, 0),
        Quad(0.2f, -1.5f, 0, 0.2f, -1, 0, 0.7f, -1, 0, 0.7f, -1.5f, 0),
        Quad(0.2f, -1, 0, 0.2f, -0.5f, 0, 0.7f, -0.5f, 0, 0.7f, -1, 0),
        Quad(0.05f, -1, -0.8f, 0.05f, -0.1f, -0.8f, 1, -0.1f, 0, 1, -1, 0),
    };
    for (int i = 0; i < STATE_COUNT; ++i)
        m_table[i] = table[i];
}

GlEffectAnimation::~GlEffectAnimation() = default;

void GlEffectAnimation::SetDesktopState(DESKTOP_STATE state, bool target)
{
    // Slot 0 is the screen, and the state indexes the first three table entries directly.
    EffectFrame &f = m_frames[0];
    (target ? f.m_target : f.m_current).Set(&m_table[kScreen + state]);
}

void GlEffectAnimation::SetCameraState(CAMERA_STATE state, bool target)
{
    int base;
    switch (m_cameraCount) {
    case 1: base = kOneCamera; break;
    case 2: base = kTwoCameras; break;
    case 3: base = kThreeCameras; break;
    default: return;
    }
    // Example: two cameras in CAMERA_INSET (3) read entry 8 + 0 + 3 = 11 for slot 1 and 8 + 5 + 3
    // = 16 for slot 2. Slots above the camera count keep what they had.
    for (int camera = 0; camera < m_cameraCount; ++camera) {
        EffectFrame &f = m_frames[1 + camera];
        (target ? f.m_target : f.m_current).Set(&m_table[base + camera * 5 + state]);
    }
}

void GlEffectAnimation::CalculateSpeed()
{
    m_time = 0.0f;
    // The change is computed for all four slots, including those the current layout does not set.
    for (EffectFrame &f : m_frames)
        f.m_change.SetDelta(f.m_current, f.m_target);
}

void GlEffectAnimation::AplyAnimation(float dt)
{
    m_time += dt;
    // Once one second is reached, the quads are set to their targets instead of moved by dt, so a
    // long step cannot overshoot. Example: time 0.9 and dt 0.3 give 1.2, so every quad snaps to
    // its target and time is held at 1. FinishAnimation's dt of 1 always lands here.
    if (m_time >= 1.0f) {
        for (EffectFrame &f : m_frames)
            f.AnimationFinish();
        m_time = 1.0f;
        return;
    }
    // Below one second each quad has moved change * time from where the move started, because
    // change was taken as target minus current.
    for (EffectFrame &f : m_frames)
        f.Animate(dt);
}

FrameState GlEffectAnimation::CurrentState(int slot) const
{
    return slot >= 0 && slot < SLOT_COUNT ? m_frames[slot].m_current : FrameState();
}

FrameState GlEffectAnimation::TargetState(int slot) const
{
    return slot >= 0 && slot < SLOT_COUNT ? m_frames[slot].m_target : FrameState();
}
