#pragma once
// CroppingGeometry: the crop state of the cropping window without any widget:
// the three crop sets (stored, source, preview), the preview rectangle fitted
// to the frame's ratio, the scales between source and preview pixels, the
// hover and drag rules of the mouse, the arrow and edit steps and the aspect
// step. The window owns one and calls it under its own lock; this class takes
// no lock and touches no widget, so a capture thread may drive it as long as
// the caller holds that lock.
//
// Sides are always in the order top, right, left, bottom. Stored values are in
// 1/5400 of the frame height (top, bottom) and 1/9600 of its width (left,
// right); source values are picture pixels; preview values are pixels of the
// preview rectangle on screen.

#include <QPoint>
#include <QRect>

#include <cstdint>

struct CropSides
{
    int top = 0;
    int right = 0;
    int left = 0;
    int bottom = 0;

    bool operator==(const CropSides &) const = default;
};

// Which sides the pointer is over, or which are being dragged; all four means
// moving the kept part.
struct SideFlags
{
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;

    bool any() const { return left || right || top || bottom; }
    bool all() const { return left && right && top && bottom; }
    bool operator==(const SideFlags &) const = default;
};

class CroppingGeometry
{
public:
    // The space reserved for the picture inside the window.
    static constexpr int kAreaX = 45;
    static constexpr int kAreaY = 83;
    static constexpr int kAreaWidth = 480;
    static constexpr int kAreaHeight = 360;
    // Smallest kept width and height, in preview pixels.
    static constexpr int kMinKept = 30;
    // Pointer distance that still counts as over an edge.
    static constexpr int kNear = 10;

    enum ArrowId {
        TopUp = 3, TopDown = 4, RightUp = 5, RightDown = 6,
        LeftUp = 7, LeftDown = 8, BottomUp = 9, BottomDown = 10
    };
    enum EditId { EditTop = 20, EditRight = 21, EditLeft = 22, EditBottom = 23 };

    // What the pointer shape should be for a hover outcome.
    enum class Shape { Arrow, FDiag, BDiag, Hor, Ver, All };

    CroppingGeometry();

    // Unit conversions; sourceSize 0 converts stored and source with factor 1.
    static int storedToSource(int v, int sourceSize, int units);
    static int sourceToStored(int v, int sourceSize, int units);
    static int previewToSource(int v, float scale);
    static int sourceToPreview(int v, float scale);

    void setAspect(int width, int height);
    // Stored crop and the source crop computed from it.
    void setStored(const CropSides &stored);
    // The source crop in stored units (what SAVE returns).
    CropSides storedResult() const;

    // Fits the preview rectangle to the frame's ratio. True when the rectangle
    // changed (the scales are then reset so the next picture recomputes them).
    bool fitPreviewRect(int frameWidth, int frameHeight);

    // The scale and crop part of taking a picture of this size. Returns true
    // when the source crop was recomputed from the stored crop, so the caller
    // writes the edits after this returns.
    bool takePictureSize(int width, int height);

    // Hover test while no side is dragged; sets the hover flags.
    Shape hoverAt(QPoint pos);
    void press(QPoint pos);
    void release();
    bool dragging() const { return m_drag.any(); }
    // One pointer move while dragging. Returns true when the crop changed;
    // *aspect tells whether the aspect step belongs to it (not while moving).
    bool dragTo(QPoint pos, bool *aspect);

    // Arrow step, ids 3 to 10. Any other id changes nothing.
    void arrowStep(int id);
    // A typed value for one edit, ids 20 to 23; text that is not a number
    // counts as 0.
    void editValue(int id, int value);

    // The aspect step; skipped while free form is set by the caller.
    void applyAspectRatio();
    // What UpdateEdits does with the state: the aspect step when asked and not
    // free form, then the preview crop becomes the painted crop.
    void publish(bool aspect, bool freeForm);

    const QRect &previewRect() const { return m_previewRect; }
    const CropSides &storedCrop() const { return m_stored; }
    const CropSides &sourceCrop() const { return m_source; }
    const CropSides &previewCrop() const { return m_preview; }
    const CropSides &paintedCrop() const { return m_painted; }
    const CropSides &acceptedCrop() const { return m_accepted; }
    float scaleX() const { return m_scaleX; }
    float scaleY() const { return m_scaleY; }
    const SideFlags &hover() const { return m_hover; }
    const SideFlags &drag() const { return m_drag; }
    QPoint sourceSize() const { return QPoint(m_sourceW, m_sourceH); }

private:
    bool increaseAllowed(int id, int newValue) const;
    void reconvertPreview();
    void setSide(int &previewSide, int &sourceSide, int value, int limit, float scale);

    QRect m_previewRect;
    int m_lastFrameW = -1;
    int m_lastFrameH = -1;
    int m_sourceW = 0;
    int m_sourceH = 0;
    int m_convertedW = 0;
    int m_convertedH = 0;
    QPoint m_lastPos;
    CropSides m_stored;
    CropSides m_preview;
    CropSides m_source;
    CropSides m_painted;
    CropSides m_accepted;
    int m_lastKeptW = 0;
    int m_lastKeptH = 0;
    int m_aspectW = 0;
    int m_aspectH = 0;
    float m_scaleX = 0.f;
    float m_scaleY = 0.f;
    SideFlags m_hover;
    SideFlags m_drag;
    QPoint m_pressPos;
};
