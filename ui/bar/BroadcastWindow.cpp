/*
 * Builds, lays out and paints the live control bar. The constructor makes the window frameless,
 * always on top and translucent, and stretches it along the bottom of the primary monitor's work
 * area. It then calls CreateControls to make the readouts and buttons, and finally adds the
 * preview. correctedControlsGeometry re-places the buttons after a width change: placeRightGroup
 * sets the usual right-aligned places, then keepStopClear takes space back from gaps or pushes
 * buttons out of view. The setters only format label text. paintEvent draws the skin from two
 * pixmaps and shifts it left by kPreviewShift when m_previewShown is false.
 */
#include "ui/bar/BroadcastWindow.h"

#include "toolkit/Button.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Label.h"
#include "toolkit/PreviewWindow.h"
#include "tools/Fonts.h"
#include "tools/TextStyle.h"

#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cmath>

namespace {

// The window's height. The constructor puts its top at work.bottom() - 95, so the last row is the
// work area's inclusive bottom: a bottom of 1039 gives rows 944 to 1039.
constexpr int kBarHeight = 96;
constexpr int kPreviewArea = 116; // x 0-115 hold the embedded preview
constexpr int kPreviewShift = 112; // how far the rest moves left without it

// A bold, fixed-pitch font at an exact pixel size, with the same weight call as the buttons' hint
// font.
QFont ReadoutFont(const char *family, int pixelSize)
{
    QFont font{QString::fromLatin1(family)};
    font.setPixelSize(pixelSize);
    font.setWeight(Qt4FontWeight(75));
    font.setFixedPitch(true);
    return font;
}

// Four state images (the disabled one is the normal one), the caption burned
// in over the lower part, and the font and colour of the hot-key hint.
template <class B>
B *MakeButton(QWidget *parent, const char *normal, const char *hover, const char *pressed, const QString &caption,
              const QFont &hintFont)
{
    // Parented to the window. The destructor deletes it explicitly first, and deleting a QObject
    // removes it from its parent's children, so Qt does not delete it a second time.
    auto *button = new B(parent);
    button->setImages(normal, hover, pressed, normal);
    // An empty caption skips the burned-in text; the audio button passes QString() and shows only
    // its images.
    if (!caption.isEmpty())
        button->setTextStyled(caption, 0, 0, 36, 10, &TextStyle::style_button_white, nullptr);
    button->font = hintFont;
    // Light enough to read on the dark faces.
    button->color = QColor(180, 180, 180);
    return button;
}

// Nulls the member after deleting it, so it never dangles. Deleting a null pointer does nothing,
// so a member that was never created passes through harmlessly.
template <class T>
void DeleteAndClear(T *&widget)
{
    delete widget;
    widget = nullptr;
}

} // namespace

// The fill skin is stretched across most of the bar. The readout skin is drawn at its own size
// just right of the preview area.
BroadcastWindow::BroadcastWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_skinFill(QStringLiteral(":/res/transp/recording_ctls/skin_6btn.png"))
    , m_skinReadout(QStringLiteral(":/res/transp/recording_ctls/skin_2btn.png"))
{
    // Translucency before the native window exists: it picks the visual.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);

    // Across the primary screen's work area, on its bottom edge.
    DesktopHandler::MonitorInfo primary;
    DesktopHandler::CreateInstance()->GetPrimaryMonitor(primary);
    const QRect work = primary.workRect;
    // Uses the work area's full width, which is placed before CreateControls runs, because
    // placeRightGroup measures from width().
    setGeometry(work.left(), work.bottom() - (kBarHeight - 1), work.width(), kBarHeight);

    // Must follow setGeometry: the right-hand group is placed relative to the width set just
    // above.
    CreateControls();

    m_previewShown = true;
    // Created after the controls, so it stacks above any of them it overlaps.
    m_preview = new PreviewWindow(this);
    m_preview->setGeometry(5, 5, 112, 88);

    setWindowTitle(tr("Quillon Control Bar"));
    setWindowIconText(tr("Quillon Control Bar"));
    setWindowIcon(QIcon(QStringLiteral(":/res/transp/vex.png")));
}

// Deletes every child widget explicitly and nulls each member, the preview and the status label
// last.
BroadcastWindow::~BroadcastWindow()
{
    DeleteAndClear(m_lblTime);
    DeleteAndClear(m_lblFps);
    DeleteAndClear(m_lblBandwidth);
    DeleteAndClear(m_lblCpu);
    DeleteAndClear(m_btnStop);
    DeleteAndClear(m_btnMixer);
    DeleteAndClear(m_btnCamera);
    DeleteAndClear(m_btn2DMix);
    DeleteAndClear(m_btn3DMix);
    DeleteAndClear(m_btnScreen);
    DeleteAndClear(m_btnZoomIn);
    DeleteAndClear(m_btnZoomOut);
    DeleteAndClear(m_btnMinimize);
    DeleteAndClear(m_btnAudio);
    DeleteAndClear(m_preview);
    DeleteAndClear(m_lblStatus);
}

void BroadcastWindow::CreateControls()
{
    // Font for the hot-key hint drawn on each button: 12-pixel bold fixed pitch.
    QFont hintFont(QStringLiteral("Arial"));
    hintFont.setPixelSize(12);
    hintFont.setWeight(Qt4FontWeight(75));
    hintFont.setFixedPitch(true);

    // The digital face at 28 pixels, unless its line (baseline to baseline)
    // is taller than that.
    QFont timeFont = ReadoutFont("DS-Digital", 28);
    if (QFontMetrics(timeFont).lineSpacing() > 28)
        timeFont.setPixelSize(20);
    // The seven-segment face that stands in for the digital one is wider:
    // narrowed to its proportions, a CPU load of 100 stays clear of STOP.
    QFont readoutFont = ReadoutFont("DS-Digital", 14);
    readoutFont.setStretch(75);

    m_lblTime = new Label(this);
    m_lblTime->setText(QStringLiteral("00:00:00"));
    m_lblTime->setFont(timeFont);
    // Only the time label is placed here. The other three readouts get their geometry from the
    // controller, as the class header says.
    m_lblTime->setGeometry(148, 16, 130, 20);
    m_lblFps = new Label(this);
    m_lblBandwidth = new Label(this);
    m_lblCpu = new Label(this);
    for (Label *readout : {m_lblFps, m_lblBandwidth, m_lblCpu}) {
        readout->setText(QStringLiteral("0"));
        readout->setAlignment(Qt::AlignLeft);
        readout->setFont(readoutFont);
    }
    // WindowText is set in all three colour groups, so the readouts stay red while the window is
    // inactive or disabled.
    for (Label *readout : {m_lblTime, m_lblFps, m_lblBandwidth, m_lblCpu}) {
        QPalette palette = readout->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::WindowText, QColor(255, 0, 0));
        readout->setPalette(palette);
    }
    // Created bare, with no text, font or geometry here.
    m_lblStatus = new Label(this);

    m_btnStop = MakeButton<Button>(this, ":/res/transp/recording_ctls/btn_stop.png",
                                   ":/res/transp/recording_ctls/btn_stop_hi.png",
                                   ":/res/transp/recording_ctls/btn_stop_p.png", tr("STOP"), hintFont);
    // STOP is placed first because MIXER's x is computed from STOP's right edge.
    m_btnStop->move(338, 9);
    m_btnMixer = MakeButton<Button>(this, ":/res/transp/button/AudioMixer/AudioMixer.png",
                                    ":/res/transp/button/AudioMixer/AudioMixer_h.png",
                                    ":/res/transp/button/AudioMixer/AudioMixer_p.png", tr("MIXER"), hintFont);
    // MIXER sits flush against STOP, one pixel lower.
    m_btnMixer->move(m_btnStop->x() + m_btnStop->width(), 10);
    m_btnMinimize = MakeButton<Button>(this, ":/res/transp/recording_ctls/btn_minimize.png",
                                       ":/res/transp/recording_ctls/btn_minimize_hi.png",
                                       ":/res/transp/recording_ctls/btn_minimize_p.png", tr("MINIMIZE"), hintFont);
    m_btnZoomIn = MakeButton<Button>(this, ":/res/transp/recording_ctls/btn_zoom_in.png",
                                     ":/res/transp/recording_ctls/btn_zoom_in_hi.png",
                                     ":/res/transp/recording_ctls/btn_zoom_in_p.png", tr("ZOOM IN"), hintFont);
    m_btnZoomOut = MakeButton<Button>(this, ":/res/transp/recording_ctls/btn_zoom_out.png",
                                      ":/res/transp/recording_ctls/btn_zoom_out_hi.png",
                                      ":/res/transp/recording_ctls/btn_zoom_out_p.png", tr("ZOOM OUT"), hintFont);
    m_btn3DMix = MakeButton<EmbeddedButton>(this, ":/res/transp/recording_ctls/btn_3dmix.png",
                                            ":/res/transp/recording_ctls/btn_3dmix_hi.png",
                                            ":/res/transp/recording_ctls/btn_3dmix_p.png", tr("3D MIX"), hintFont);
    m_btn2DMix = MakeButton<EmbeddedButton>(this, ":/res/transp/recording_ctls/btn_2dmix.png",
                                            ":/res/transp/recording_ctls/btn_2dmix_hi.png",
                                            ":/res/transp/recording_ctls/btn_2dmix_p.png", tr("2D MIX"), hintFont);
    // The normal image's name is spelt so.
    m_btnScreen = MakeButton<EmbeddedButton>(this, ":/res/transp/recording_ctls/btn_captute.png",
                                             ":/res/transp/recording_ctls/btn_capture_hi.png",
                                             ":/res/transp/recording_ctls/btn_capture_p.png", tr("SCREEN"), hintFont);
    m_btnCamera = MakeButton<EmbeddedButton>(this, ":/res/transp/recording_ctls/btn_camera.png",
                                             ":/res/transp/recording_ctls/btn_camera_hi.png",
                                             ":/res/transp/recording_ctls/btn_camera_p.png", tr("CAMERA"), hintFont);
    // Needs all seven right-hand buttons to exist, so it runs after CAMERA is made. The margin
    // here is 30; correctedControlsGeometry later uses 20.
    placeRightGroup(30);
    m_btnAudio = MakeButton<Button>(this, ":/res/transp/recording_ctls/btn_audio.png",
                                    ":/res/transp/recording_ctls/btn_audio_hi.png",
                                    ":/res/transp/recording_ctls/btn_audio_p.png", QString(), hintFont);
    // Both the audio button and MIXER stay visible until correctedControlsGeometry picks one of
    // them.
    m_btnAudio->move(300, 16);

    // Only the four mode buttons join the group; STOP, MIXER, the zoom buttons and MINIMIZE stay
    // outside it.
    for (Button *mode : {m_btn3DMix, m_btn2DMix, m_btnScreen, m_btnCamera})
        m_modeGroup.addButton(mode);
}

// Walks right to left, each button's x taken from the previous one. With width 1920, margin 20 and
// a 40-wide MINIMIZE, MINIMIZE lands at 1860. The gaps used here (10 before ZOOM IN, none before
// ZOOM OUT, 10 before 3D MIX, none after) must match the Slot table in keepStopClear.
void BroadcastWindow::placeRightGroup(int margin)
{
    int x = width() - margin - m_btnMinimize->width();
    m_btnMinimize->move(x, 10);
    x -= 10 + m_btnZoomIn->width();
    m_btnZoomIn->move(x, 10);
    x -= m_btnZoomOut->width();
    m_btnZoomOut->move(x, 10);
    x -= 10 + m_btn3DMix->width();
    m_btn3DMix->move(x, 10);
    // The casts give the braced list a single element type, Button *.
    for (Button *button : {static_cast<Button *>(m_btn2DMix), static_cast<Button *>(m_btnScreen),
                           static_cast<Button *>(m_btnCamera)}) {
        x -= button->width();
        button->move(x, 10);
    }
}

void BroadcastWindow::correctedControlsGeometry()
{
    // Wide means at least 1280 pixels. Visibility is set before keepStopClear because that
    // function ignores hidden buttons.
    const bool wide = width() > 1279;
    m_btnAudio->setVisible(!wide);
    m_btnMixer->setVisible(wide);
    // Resets the usual places first, so keepStopClear always starts from them rather than from an
    // earlier squeezed layout.
    placeRightGroup(20);
    keepStopClear();
    repaint();
}

void BroadcastWindow::keepStopClear()
{
    const QRect stop = m_btnStop->geometry();
    // Without the preview STOP moves left onto the audio button's place: the
    // audio button moves with it, keeping its distance.
    if (m_btnAudio->geometry().intersects(stop))
        m_btnAudio->move(stop.left() - 38, 16);

    // The first free column right of STOP, pushed further right by MIXER or the audio button when
    // either is visible and right of STOP's left edge. For example, STOP at 338 and 60 wide gives
    // 398; a visible 70-wide MIXER at 398 moves the bound to 468.
    int leftBound = stop.right() + 1;
    for (Button *left : {m_btnMixer, m_btnAudio})
        if (!left->isHidden() && left->x() > stop.left())
            leftBound = std::max(leftBound, left->geometry().right() + 1);

    // Right to left, with the gap that stands before each button.
    struct Slot { Button *button; int gap; };
    // MINIMIZE's gap of 20 is the margin correctedControlsGeometry passes to placeRightGroup. The
    // other gaps repeat placeRightGroup's.
    Slot places[] = {{m_btnMinimize, 20}, {m_btnZoomIn, 10}, {m_btnZoomOut, 0}, {m_btn3DMix, 10},
                    {m_btn2DMix, 0},     {m_btnScreen, 0},  {m_btnCamera, 0}};
    int needed = 0;
    for (const Slot &s : places)
        if (!s.button->isHidden())
            needed += s.gap + s.button->width();
    // The width still missing right of leftBound. For example, width 1000, leftBound 468 and
    // needed 600 give an overflow of 68.
    int overflow = needed - (width() - leftBound);
    if (overflow <= 0)
        return; // wide enough: the usual places stand
    // First the margin, then the gaps shrink; what still does not fit moves
    // out of the window, from the left end of the group.
    for (Slot &s : places) {
        // Takes from the gaps in table order until the overflow is used up. With 68 to take, all
        // 40 pixels of gaps go and 28 remain; the placement loop below handles that remainder.
        const int taken = std::min(overflow, s.gap);
        s.gap -= taken;
        overflow -= taken;
    }
    // Re-places the buttons right to left from the window's edge with the shrunk gaps. Any button
    // whose left edge would fall left of leftBound is moved to x = width(), just outside the
    // window. In the example, CAMERA would land at 440, which is below 468, so it leaves the view.
    int x = width();
    for (const Slot &s : places) {
        if (s.button->isHidden())
            continue;
        x -= s.gap + s.button->width();
        s.button->move(x >= leftBound ? x : width(), 10);
    }
}

// Only stores the flag. Nothing is moved or repainted here, so the change shows at the next paint.
void BroadcastWindow::showPreview(bool shown)
{
    m_previewShown = shown;
}

// Reports the current size, so the hint follows whatever setGeometry set rather than the contents.
QSize BroadcastWindow::sizeHint() const
{
    return size();
}

void BroadcastWindow::setFPS(double fps)
{
    if (std::isnan(fps) || fps > 70.0)
        m_lblFps->setText(QStringLiteral("??"));
    else
        m_lblFps->setText(QString::number(fps, 'f', 2));
}

void BroadcastWindow::setBandWidth(int kbps)
{
    m_lblBandwidth->setText(QString::number(kbps));
}

void BroadcastWindow::setTime(int hours, int minutes, int seconds)
{
    // Hours are not padded; minutes and seconds take two digits. (1, 5, 7) gives "1:05:07", while
    // the initial text shows padded hours.
    m_lblTime->setText(QStringLiteral("%1:%2:%3")
                           .arg(hours)
                           .arg(minutes, 2, 10, QLatin1Char('0'))
                           .arg(seconds, 2, 10, QLatin1Char('0')));
}

void BroadcastWindow::setCPU(int percent)
{
    m_lblCpu->setText(QString::number(percent));
}

void BroadcastWindow::paintEvent(QPaintEvent *event)
{
    const QRect r = event->rect();
    // A repaint request of exactly 10 by 18 pixels draws nothing, just as in
    // CornerWindow::paintEvent.
    if (r.width() == 10 && r.height() == 18)
        return;
    const int shift = m_previewShown ? 0 : kPreviewShift;
    QPainter painter(this);
    // The fill's columns stretch across; its rows lie under the window's
    // own rows, so a partial repaint matches the whole one.
    const double rowScale = double(m_skinFill.height()) / double(std::max(1, height()));
    // Stretches the skin's leftmost 8 columns over w columns, for the dirty rows only. A width of
    // zero or less draws nothing.
    auto fill = [&](int x, int w) {
        if (w > 0)
            painter.drawPixmap(QRectF(x, r.top(), w, r.height()), m_skinFill,
                               QRectF(0, r.top() * rowScale, 8, r.height() * rowScale));
    };
    // The fill right of the readout skin starts at 116 plus the readout skin's width, or at the
    // dirty rect's left if that is further right, minus the shift. A 300-wide readout skin with a
    // full repaint gives 416, or 304 with the preview hidden.
    const int right = std::max(r.left(), m_skinReadout.width() + kPreviewArea) - shift;
    fill(right, width() - right);
    const int behindPreview = std::max(r.left(), 0) - shift;
    // Fills from behindPreview through column 115 only when that start falls within 0 to 115.
    if (behindPreview >= 0 && behindPreview <= kPreviewArea - 1)
        fill(behindPreview, kPreviewArea - behindPreview);
    // Tested where the skin is drawn, so that a repaint left of x 116 with
    // the preview hidden gets its part of the skin.
    const QRect readout(QPoint(kPreviewArea - shift, 0), m_skinReadout.size());
    if (r.intersects(readout))
        painter.drawPixmap(readout.topLeft(), m_skinReadout);
}

// After a restore from minimized, the bar is repainted at once. Every event, handled or not, still
// reaches QMainWindow.
void BroadcastWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized))
            repaint();
    }
    QMainWindow::changeEvent(event);
}
