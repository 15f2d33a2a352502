/*
 * Keeps a crop in three scales at once: stored units spanning the frame (9600 by 5400), source
 * pixels of the picture, and preview pixels inside the preview rectangle. m_source holds the
 * working sides, and m_preview is derived from it through m_scaleX and m_scaleY; drags, arrow
 * steps and edits change one and reconvert the other. A new frame shape resets the scales in
 * fitPreviewRect, and the next takePictureSize rebuilds the scales and, for a new size, the source
 * sides from m_stored. Under an aspect lock, applyAspectRatio moves one side after each change and
 * falls back to m_accepted when the result will not fit; publish records in m_painted what is
 * drawn.
 */
#include "ui/sources/CroppingGeometry.h"

#include <cstdlib>

namespace {

// Stored units across the frame.
constexpr int kStoredHeight = 5400;
constexpr int kStoredWidth = 9600;

} // namespace

CroppingGeometry::CroppingGeometry()
    : m_previewRect(kAreaX, kAreaY, kAreaWidth, kAreaHeight)
{
}

// A zero size passes the value through unchanged, so without a picture the sides stay in stored
// units. For example, stored top 540 on a 1080-line source gives 540 * 1080 / 5400 = 108.
int CroppingGeometry::storedToSource(int v, int sourceSize, int units)
{
    if (sourceSize == 0)
        return v;
    // 64-bit: four typed digits times a large frame side overflows nothing.
    return static_cast<int>(static_cast<int64_t>(v) * sourceSize / units);
}

int CroppingGeometry::sourceToStored(int v, int sourceSize, int units)
{
    if (sourceSize == 0)
        return v;
    // Truncation makes the round trip lossy: 108 gives back 540, but stored 541 also becomes 108
    // and so returns as 540.
    return static_cast<int>(static_cast<int64_t>(v) * units / sourceSize);
}

int CroppingGeometry::previewToSource(int v, float scale)
{
    // Adding 0.55 before truncating rounds up from a fraction of .45. For example, scale 1.5 and v
    // 3 give 5.05, so 5.
    return static_cast<int>(v * scale + 0.55f);
}

int CroppingGeometry::sourceToPreview(int v, float scale)
{
    return static_cast<int>(v / scale + 0.55f);
}

void CroppingGeometry::setAspect(int width, int height)
{
    // A zero in either term turns the aspect lock off in applyAspectRatio.
    m_aspectW = width;
    m_aspectH = height;
}

void CroppingGeometry::setStored(const CropSides &stored)
{
    // m_stored is kept so that takePictureSize can redo this conversion when the picture size
    // changes.
    m_stored = stored;
    m_source.top = storedToSource(stored.top, m_sourceH, kStoredHeight);
    m_source.bottom = storedToSource(stored.bottom, m_sourceH, kStoredHeight);
    m_source.left = storedToSource(stored.left, m_sourceW, kStoredWidth);
    m_source.right = storedToSource(stored.right, m_sourceW, kStoredWidth);
}

CropSides CroppingGeometry::storedResult() const
{
    // Without a picture the edits hold stored values as they are.
    const int w = m_sourceW;
    // The height is zeroed together with the width, so both axes pass through unconverted
    // together.
    const int h = m_sourceW == 0 ? 0 : m_sourceH;
    CropSides out;
    out.top = sourceToStored(m_source.top, h, kStoredHeight);
    out.bottom = sourceToStored(m_source.bottom, h, kStoredHeight);
    out.left = sourceToStored(m_source.left, w, kStoredWidth);
    out.right = sourceToStored(m_source.right, w, kStoredWidth);
    return out;
}

bool CroppingGeometry::fitPreviewRect(int frameWidth, int frameHeight)
{
    // This returns true only when the preview rectangle changed; a zero or repeated frame size
    // changes nothing.
    if (frameWidth == 0 || frameHeight == 0)
        return false;
    if (frameWidth == m_lastFrameW && frameHeight == m_lastFrameH)
        return false;
    m_lastFrameW = frameWidth;
    m_lastFrameH = frameHeight;

    const int64_t w = frameWidth;
    const int64_t h = frameHeight;
    QRect rect;
    // When the area is relatively wider than the frame, the rectangle takes the full area height
    // and is centred across; otherwise it takes the full width and is centred down. For example,
    // were the area 640 by 480, a 1920 by 1080 frame would get height 360 at top kAreaY + 240 -
    // 180.
    if (float(kAreaWidth) / float(kAreaHeight) >= float(frameWidth) / float(frameHeight)) {
        const int width = static_cast<int>(w * kAreaHeight / h);
        const int left = static_cast<int>(kAreaX + kAreaWidth / 2 - (w * kAreaHeight) / (2 * h));
        rect = QRect(left, kAreaY, width, kAreaHeight);
    } else {
        const int height = static_cast<int>(h * kAreaWidth / w);
        const int top = static_cast<int>(kAreaY + kAreaHeight / 2 - (h * kAreaWidth) / (2 * w));
        rect = QRect(kAreaX, top, kAreaWidth, height);
    }
    if (rect == m_previewRect)
        return false;
    m_previewRect = rect;
    // Zero scales mark the rectangle as new, so the next takePictureSize rebuilds them.
    m_scaleX = 0.f;
    m_scaleY = 0.f;
    return true;
}

bool CroppingGeometry::takePictureSize(int width, int height)
{
    // While the scales are set, later pictures change nothing.
    if (m_scaleX != 0.f || m_scaleY != 0.f)
        return false;
    m_sourceW = width;
    m_sourceH = height;
    bool recomputed = false;
    // Source sides are rebuilt from the stored crop only for a new picture size, so changes made
    // at the same size survive a rectangle change.
    if (width != m_convertedW || height != m_convertedH) {
        m_convertedW = width;
        m_convertedH = height;
        setStored(m_stored);
        recomputed = true;
    }
    // These are source pixels per preview pixel. For example, a 1920-wide picture in a 480-wide
    // rectangle gives 4.0.
    m_scaleX = float(m_sourceW) / float(m_previewRect.width());
    m_scaleY = float(m_sourceH) / float(m_previewRect.height());
    if (m_scaleX > 0.f && m_scaleY > 0.f)
        reconvertPreview();
    // The current sides become both the last accepted state for the aspect lock and the painted
    // state.
    m_accepted = m_source;
    m_painted = m_preview;
    return recomputed;
}

void CroppingGeometry::reconvertPreview()
{
    // An axis without a positive scale keeps its previous preview sides.
    if (m_scaleY > 0.f) {
        m_preview.top = sourceToPreview(m_source.top, m_scaleY);
        m_preview.bottom = sourceToPreview(m_source.bottom, m_scaleY);
    }
    if (m_scaleX > 0.f) {
        m_preview.left = sourceToPreview(m_source.left, m_scaleX);
        m_preview.right = sourceToPreview(m_source.right, m_scaleX);
    }
}

CroppingGeometry::Shape CroppingGeometry::hoverAt(QPoint pos)
{
    const int x = pos.x();
    const int y = pos.y();
    const int L = m_previewRect.left() + m_preview.left;
    // QRect::right() is the last pixel column, so the +1 puts R just past it when the right side
    // is zero.
    const int R = m_previewRect.right() + 1 - m_preview.right;
    const int T = m_previewRect.top() + m_preview.top;
    const int B = m_previewRect.bottom() + 1 - m_preview.bottom;
    const bool nearL = std::abs(x - L) < kNear;
    const bool nearR = std::abs(x - R) < kNear;
    const bool nearT = std::abs(y - T) < kNear;
    const bool nearB = std::abs(y - B) < kNear;

    m_hover = SideFlags{};
    // Corners are tested before edges, so near a corner both of its sides are taken. An edge
    // counts only within the other axis's span, and the strict interior means moving the whole
    // box.
    if (nearL && nearT) {
        m_hover.left = m_hover.top = true;
        return Shape::FDiag;
    }
    if (nearL && nearB) {
        m_hover.left = m_hover.bottom = true;
        return Shape::BDiag;
    }
    if (nearR && nearT) {
        m_hover.right = m_hover.top = true;
        return Shape::BDiag;
    }
    if (nearR && nearB) {
        m_hover.right = m_hover.bottom = true;
        return Shape::FDiag;
    }
    if (nearL && T <= y && y <= B) {
        m_hover.left = true;
        return Shape::Hor;
    }
    if (nearR && T <= y && y <= B) {
        m_hover.right = true;
        return Shape::Hor;
    }
    if (nearT && L <= x && x <= R) {
        m_hover.top = true;
        return Shape::Ver;
    }
    if (nearB && L <= x && x <= R) {
        m_hover.bottom = true;
        return Shape::Ver;
    }
    if (L < x && x < R && T < y && y < B) {
        m_hover = SideFlags{true, true, true, true};
        return Shape::All;
    }
    return Shape::Arrow;
}

void CroppingGeometry::press(QPoint pos)
{
    // This uses m_hover from the last hoverAt, so a hover must precede the press for any side to
    // be dragged.
    m_pressPos = pos;
    m_drag = m_hover;
}

void CroppingGeometry::release()
{
    m_drag = SideFlags{};
}

void CroppingGeometry::setSide(int &previewSide, int &sourceSide, int value, int limit, float scale)
{
    // The preview side is clamped to 0..limit, and the source side follows from the clamped value.
    if (value < 0)
        value = 0;
    if (value > limit)
        value = limit;
    previewSide = value;
    sourceSide = previewToSource(value, scale);
}

bool CroppingGeometry::dragTo(QPoint pos, bool *aspect)
{
    m_lastPos = pos;
    const CropSides before = m_preview;
    const int px = m_previewRect.left();
    const int pr = m_previewRect.right();
    const int pt = m_previewRect.top();
    const int pb = m_previewRect.bottom();
    const int pw = m_previewRect.width();
    const int ph = m_previewRect.height();

    CropSides cand;
    SideFlags sides = m_drag;
    // A whole-box move uses the step since the previous event, because m_pressPos advances each
    // time. If any side would go below zero or leave less than kMinKept, nothing moves; for
    // example, left 10 with dx -15 gives -5 and the move is refused.
    if (m_drag.all()) {
        const int dx = pos.x() - m_pressPos.x();
        const int dy = pos.y() - m_pressPos.y();
        cand.left = m_preview.left + dx;
        cand.right = m_preview.right - dx;
        cand.top = m_preview.top + dy;
        cand.bottom = m_preview.bottom - dy;
        m_pressPos = pos;
        if (cand.left < 0 || cand.right < 0 || cand.top < 0 || cand.bottom < 0
            || cand.left > pw + 1 - kMinKept - m_preview.right
            || cand.right > pw + 1 - kMinKept - m_preview.left
            || cand.top > ph + 1 - kMinKept - m_preview.bottom
            || cand.bottom > ph + 1 - kMinKept - m_preview.top) {
            *aspect = false;
            return false;
        }
        *aspect = false;
    } else {
        // An edge or corner drag places each dragged side at the pointer, measured from that side
        // of the rectangle; only these drags let the aspect lock act.
        cand.left = pos.x() - px;
        cand.right = pr + 1 - pos.x();
        cand.top = pos.y() - pt;
        cand.bottom = pb + 1 - pos.y();
        *aspect = true;
    }

    // Limits use the values already updated by this event.
    if (sides.left)
        setSide(m_preview.left, m_source.left, cand.left, pw - kMinKept - m_preview.right, m_scaleX);
    // Left is set first, so right's limit already uses the new left; bottom likewise follows top.
    if (sides.right)
        setSide(m_preview.right, m_source.right, cand.right, pw - kMinKept - m_preview.left, m_scaleX);
    if (sides.top)
        setSide(m_preview.top, m_source.top, cand.top, ph - kMinKept - m_preview.bottom, m_scaleY);
    if (sides.bottom)
        setSide(m_preview.bottom, m_source.bottom, cand.bottom, ph - kMinKept - m_preview.top, m_scaleY);
    // Returns whether the preview sides changed.
    return !(before == m_preview);
}

bool CroppingGeometry::increaseAllowed(int id, int newValue) const
{
    const int pw = m_previewRect.width();
    const int ph = m_previewRect.height();
    // The proposed source value is converted to preview pixels and must leave kMinKept against the
    // opposite side. Without a scale any increase passes, and an unknown id is refused.
    switch (id) {
    case TopUp:
        if (m_scaleY <= 0.f)
            return true;
        return static_cast<int>(newValue / m_scaleY + 0.5555f) <= ph - kMinKept - m_preview.bottom;
    case RightUp:
        if (m_scaleX <= 0.f)
            return true;
        return static_cast<int>(newValue / m_scaleX + 0.55f) < pw - kMinKept - m_preview.left;
    case LeftUp:
        if (m_scaleX <= 0.f)
            return true;
        return static_cast<int>(newValue / m_scaleX + 0.55f) < pw - kMinKept - m_preview.right;
    case BottomUp:
        if (m_scaleY <= 0.f)
            return true;
        return static_cast<int>(newValue / m_scaleY + 0.55f) < ph - kMinKept - m_preview.top;
    default:
        return false;
    }
}

void CroppingGeometry::arrowStep(int id)
{
    switch (id) {
    case TopUp:
        // Up ids widen the cut by one source pixel while the preview still has room; Down ids
        // narrow it, never below zero.
        if (increaseAllowed(id, m_source.top + 1))
            ++m_source.top;
        break;
    case TopDown:
        if (m_source.top > 0)
            --m_source.top;
        break;
    case RightUp:
        if (increaseAllowed(id, m_source.right + 1))
            ++m_source.right;
        break;
    case RightDown:
        if (m_source.right > 0)
            --m_source.right;
        break;
    case LeftUp:
        if (increaseAllowed(id, m_source.left + 1))
            ++m_source.left;
        break;
    case LeftDown:
        if (m_source.left > 0)
            --m_source.left;
        break;
    case BottomUp:
        if (increaseAllowed(id, m_source.bottom + 1))
            ++m_source.bottom;
        break;
    case BottomDown:
        if (m_source.bottom > 0)
            --m_source.bottom;
        break;
    default:
        // An unknown id returns before the preview is reconverted.
        return;
    }
    reconvertPreview();
}

void CroppingGeometry::editValue(int id, int value)
{
    int *side = nullptr;
    int increaseId = 0;
    switch (id) {
    case EditTop: side = &m_source.top; increaseId = TopUp; break;
    case EditRight: side = &m_source.right; increaseId = RightUp; break;
    case EditLeft: side = &m_source.left; increaseId = LeftUp; break;
    case EditBottom: side = &m_source.bottom; increaseId = BottomUp; break;
    default: return;
    }
    // Zero or less clears the side. A value with no room leaves the side as it was; for example,
    // with a picture, typing 5000 on a 1080-line source keeps the old top.
    if (value <= 0)
        *side = 0;
    else if (increaseAllowed(increaseId, value))
        *side = value;
    reconvertPreview();
}

void CroppingGeometry::applyAspectRatio()
{
    const int W = m_sourceW;
    const int H = m_sourceH;
    if (W == 0 || H == 0 || m_aspectW == 0 || m_aspectH == 0)
        return;
    // A whole-box move keeps the kept size, so there is nothing to fit.
    if (m_drag.all())
        return;

    enum class Fit { None, Left, Right, Top, Bottom } fit = Fit::None;
    const int kw = W - m_source.left - m_source.right;
    const int kh = H - m_source.top - m_source.bottom;
    const bool corner = (m_drag.left || m_drag.right) && (m_drag.top || m_drag.bottom);
    // For a corner drag, more vertical travel refits the left or right side and otherwise the top
    // or bottom. For other changes, a changed kept height moves the right side and a changed kept
    // width moves the bottom.
    if (corner) {
        const int travelY = std::abs(m_lastPos.y() - m_pressPos.y());
        const int travelX = std::abs(m_lastPos.x() - m_pressPos.x());
        if (travelY > travelX)
            fit = m_drag.left ? Fit::Left : Fit::Right;
        else
            fit = m_drag.top ? Fit::Top : Fit::Bottom;
    } else if (kh != m_lastKeptH) {
        fit = Fit::Right;
    } else if (kw != m_lastKeptW) {
        fit = Fit::Bottom;
    }

    const double r = double(m_aspectW) / double(m_aspectH);
    const int pw = m_previewRect.width();
    const int ph = m_previewRect.height();
    // Without scales there is no preview to leave, so only the sign counts.
    auto fits = [](int v, float scale, int room) {
        // The new side must not be negative and, with a scale, must leave kMinKept preview pixels
        // against the opposite side.
        return v >= 0 && (scale <= 0.f || sourceToPreview(v, scale) < room);
    };
    bool refused = false;
    switch (fit) {
    case Fit::Left: {
        const int v = (W - m_source.right) - static_cast<int>(kh * r + 0.5);
        if (fits(v, m_scaleX, pw - kMinKept - m_preview.right))
            m_source.left = v;
        else
            refused = true;
        break;
    }
    case Fit::Right: {
        // For example, a 1920 by 1080 picture locked at 16:9 with only the top cut to 108 gives kh
        // 972 and v = 1920 - int(972 * 16 / 9 + 0.5) = 192 for the right side.
        const int v = (W - m_source.left) - static_cast<int>(kh * r + 0.5);
        if (fits(v, m_scaleX, pw - kMinKept - m_preview.left))
            m_source.right = v;
        else
            refused = true;
        break;
    }
    case Fit::Top: {
        const int v = (H - m_source.bottom) - static_cast<int>(kw / r + 0.5);
        if (fits(v, m_scaleY, ph - kMinKept - m_preview.bottom))
            m_source.top = v;
        else
            refused = true;
        break;
    }
    case Fit::Bottom: {
        const int v = (H - m_source.top) - static_cast<int>(kw / r + 0.5);
        if (fits(v, m_scaleY, ph - kMinKept - m_preview.top))
            m_source.bottom = v;
        else
            refused = true;
        break;
    }
    case Fit::None:
        break;
    }
    // A refused fit restores the last accepted sides, which also undoes the change that caused it.
    if (refused)
        m_source = m_accepted;
    reconvertPreview();

    // These are recorded so the next call can tell which kept dimension changed.
    m_lastKeptW = W - m_source.left - m_source.right;
    m_lastKeptH = H - m_source.top - m_source.bottom;
    m_accepted = m_source;
}

void CroppingGeometry::publish(bool aspect, bool freeForm)
{
    // Only changes flagged for the aspect lock, and not in free form, are fitted; the painted
    // sides follow either way.
    if (aspect && !freeForm)
        applyAspectRatio();
    m_painted = m_preview;
}
