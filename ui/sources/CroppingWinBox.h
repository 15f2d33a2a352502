#pragma once
// CroppingWinBox: the modal window in which the user sets how much of the
// video source's picture is cut away at each side. A live, letterboxed
// preview shows the kept part framed in red with the cut-away strips
// darkened; the strips change by dragging a side, a corner or the whole kept
// part, by typing into the Top, Right, Left and Bottom edits, and by the
// arrow buttons. The crop rules live in CroppingGeometry; this class adds the
// widgets, the painting and the threads. Its controller binds the buttons
// and edits by their order and ends it through done(): SAVE 0, CANCEL 2,
// the close cross 3.
//
// Threads: setAspect, setPreview, getPreview, setPreviewRectSize and
// setImage may be called on any thread (the controller's frame feed runs on
// the capture thread); everything else on the main thread. The first five
// change the crop state under m_lock only; every widget effect they cause
// (edit texts, activation, repaint) is carried to the main thread by a
// posted event or a queued call, never a blocking one. A steady feed of
// pictures of one size allocates nothing once warm: the picture is copied
// into the kept picture's own buffer and the repaint request reuses its
// event block.
// Lock: m_lock (re-entrant) guards m_geometry, m_latest, m_bottomUp,
// m_closing, m_freeForm, the scaled picture buffer and its view. Edit texts
// are written with m_lock released, so a text-change hook that takes the
// controller's lock never nests it inside ours; the order is the
// controller's lock, then m_lock.

#include "Control/Sync.h"
#include "toolkit/CustomDialog.h"
#include "toolkit/RepaintRequest.h"
#include "ui/sources/CroppingGeometry.h"

#include <QImage>
#include <QPen>
#include <QPixmap>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class Button;
class Edit;
class QPainter;

class CroppingWinBox : public CustomDialog
{
    Q_OBJECT
public:
    explicit CroppingWinBox(QWidget *parent);
    ~CroppingWinBox() override;

    QSize sizeHint() const override;
    QRect captionRect() const override;
    QPoint buttonClosePos() const;

    // Any thread.
    void setAspect(int width, int height);
    // Stored units: 1/5400 of the frame height, 1/9600 of its width.
    void setPreview(int top, int right, int left, int bottom);
    void getPreview(int &top, int &right, int &left, int &bottom, QRect &rect);
    void setPreviewRectSize(int frameWidth, int frameHeight);
    // A 24-bit picture holds blue, green, red bytes; a 32-bit one any of
    // Qt's 32-bit formats. Copied; allocates nothing while the size and
    // format stay the same.
    void setImage(QImage picture, bool bottomUp);

    // Main thread.
    void UpdateEdits(bool aspect);
    // Arrow steps, ids 3 to 10 (CroppingGeometry::ArrowId).
    void setCropButton(int id);
    // Reads the edit of id 20 to 23 (CroppingGeometry::EditId).
    void setCropEdit(int id);
    void ApplyAspectRatio();
    void done(int result) override;

    enum Result { RESULT_SAVE = 0, RESULT_CANCEL = 2, RESULT_CLOSE = 3 };
    enum ButtonIndex {
        BtnClose, BtnSave, BtnCancel, BtnTopUp, BtnTopDown, BtnRightUp, BtnRightDown,
        BtnLeftUp, BtnLeftDown, BtnBottomUp, BtnBottomDown, ButtonCount
    };
    enum EditIndex { EdTop, EdRight, EdLeft, EdBottom, EditCount };

    // In the order the controller binds them.
    Button *button(int index) const { return m_buttons[size_t(index)]; }
    Edit *edit(int index) const { return m_edits[size_t(index)]; }
    const QPixmap &background() const { return m_background; }

    // A copy of the crop state, taken under the lock.
    CroppingGeometry cropState();
    // Widget effects asked for off the main thread and refused; stays 0
    // while every hand-over reaches the main thread.
    int offThreadWidgetCalls() const { return m_offThreadCalls.load(); }

protected:
    bool event(QEvent *event) override;
    // Sees the edits' key releases, which the edits keep to themselves.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct CroppingWinBoxProbe; // tests draw the preview into their own painter

    // What a call off the main thread leaves for the main thread to do.
    enum Effect { WriteEdits = 1, Activate = 2, Repaint = 4 };

    void CreateButtons();
    void CreateEdits();
    void DrawBackground();
    // Runs the effects now on the main thread, or queues them for it.
    void handOver(int effects);
    // Main thread only; false (and counted) anywhere else.
    bool onMainThread();
    void doEffects(int effects);
    // Main thread; called with m_lock released: the source crop into the edits.
    void writeEdits();
    // Called with m_lock held: the picture, strips and outline, allocating
    // nothing once the view matches the picture and preview rectangle.
    void drawPreview(QPainter &painter);

    QImage m_latest;        // guarded by m_lock; deep copy, its buffer reused
    bool m_bottomUp = false; // guarded by m_lock
    bool m_closing = false;  // guarded by m_lock
    QPixmap m_background;    // main thread only
    Mutex m_lock;
    CroppingGeometry m_geometry; // guarded by m_lock
    // The latest picture scaled to the preview rectangle: room for the whole
    // preview area in 32 bits, kept for the window's life.
    std::unique_ptr<uint8_t[]> m_scaled; // guarded by m_lock
    QImage m_scaledView;                 // guarded by m_lock; made on m_scaled when its shape changes
    bool m_freeForm = false;             // guarded by m_lock
    QPen m_outline;                      // made once, so a paint allocates none
    std::array<Edit *, EditCount> m_edits{};     // owned (children)
    std::array<Button *, ButtonCount> m_buttons{}; // owned (children)
    RepaintRequest m_repaint;
    std::atomic<int> m_offThreadCalls{0};
};
