#pragma once
// The compositor's layouts: up to four quads (slot 0 the screen, slots 1 to 3
// the cameras), each placed by a FrameState, and the straight-line move of
// every quad from where it stands to a new layout within one second of stream
// time. The 33 quad states of every layout are a fixed table.
// Threads: plain data, used by one thread (the processor's) at a time.

class TextureBase;

// One quad position: corners 1 to 4 (showing the picture's bottom-left,
// top-left, top-right and bottom-right), each x, y, z, then the horizontal and
// vertical visible fraction. x runs -1 (left) to 1 (right), y -1 (bottom) to 1
// (top), z 0 in the picture plane and negative behind it.
class FrameState
{
public:
    enum { FLOAT_COUNT = 14 };

    FrameState() = default;
    FrameState(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3, float x4,
               float y4, float z4, float fx, float fy);

    void Set(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3, float x4,
             float y4, float z4, float fx, float fy);
    void Set(const FrameState *other);
    // Each float becomes b - a.
    void SetDelta(const FrameState &a, const FrameState &b);
    // Adds d * f to each float.
    void Inc(const FrameState &d, float f);

    // The 14 floats in the order above.
    float v[FLOAT_COUNT] = {};

    float X(int corner) const { return v[(corner - 1) * 3]; }
    float Y(int corner) const { return v[(corner - 1) * 3 + 1]; }
    float Z(int corner) const { return v[(corner - 1) * 3 + 2]; }
    float FractionX() const { return v[12]; }
    float FractionY() const { return v[13]; }
};

bool operator==(const FrameState &a, const FrameState &b);

// One animated quad. The layout animation uses the three states; the render
// effect uses the current state, the texture and the mirror flag.
class EffectFrame
{
public:
    EffectFrame() = default;
    ~EffectFrame();
    EffectFrame(const EffectFrame &) = delete;
    EffectFrame &operator=(const EffectFrame &) = delete;

    // Adds change * f to the current state.
    void Animate(float f) { m_current.Inc(m_change, f); }
    void AnimationFinish() { m_current.Set(&m_target); }
    // Deletes the texture.
    void Destroy();

    FrameState m_current;
    FrameState m_target;
    FrameState m_change; // per second of the current move
    TextureBase *m_texture = nullptr; // owned
    bool m_mirror = false;
};

class GlEffectAnimation
{
public:
    enum DESKTOP_STATE { DESKTOP_FULL = 0, DESKTOP_TURNED = 1, DESKTOP_OUT_RIGHT = 2 };
    enum CAMERA_STATE {
        CAMERA_OUT_LEFT = 0,
        CAMERA_BESIDE = 1,
        CAMERA_OUT_BELOW = 2,
        CAMERA_INSET = 3,
        CAMERA_FULL = 4,
    };
    enum { SLOT_COUNT = 4, STATE_COUNT = 33 };

    GlEffectAnimation();
    virtual ~GlEffectAnimation();

    void SetMode(int mode) { m_mode = mode; }
    int Mode() const { return m_mode; }
    void SetCameraCount(int count) { m_cameraCount = count; }
    int CameraCount() const { return m_cameraCount; }
    float AnimationTime() const { return m_time; }

    // Into the target state of slot 0 when target is true, else its current
    // state.
    void SetDesktopState(DESKTOP_STATE state, bool target);
    // The camera tables of the camera count (1 to 3) into slots 1 to count;
    // any other count sets nothing.
    void SetCameraState(CAMERA_STATE state, bool target);
    // Starts a move: time 0, change = target - current for every quad.
    void CalculateSpeed();
    // Advances the move by dt seconds; at time 1 every quad stands at its
    // target.
    void AplyAnimation(float dt);
    void FinishAnimation() { AplyAnimation(1.0f); }
    // A copy of the slot's current state (all zeros for a slot out of range).
    FrameState CurrentState(int slot) const;
    FrameState TargetState(int slot) const;

    // Entry of the layout table: screen states 0 to 2, then one camera
    // (states 0 to 4), two cameras (camera 1 states 0 to 4, camera 2 states
    // 0 to 4), three cameras (cameras 1, 2, 3, states 0 to 4 each).
    const FrameState &TableState(int index) const { return m_table[index]; }

private:
    FrameState m_table[STATE_COUNT];
    EffectFrame m_frames[SLOT_COUNT];
    float m_time = 0.0f;
    int m_mode = 0;
    int m_cameraCount = 1;
};
