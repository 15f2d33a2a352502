/*
 * Builds the colour-correction panel and converts between the observer's real-valued settings and
 * the integer slider positions. Factors map to positions 0..1024 at 512 per unit, and the shift is
 * held in whole degrees on its slider but exchanged in radians. The Set* methods push a value in
 * from the program, readout first and slider second. The *Changed hooks run when a control moves:
 * they read the control back through Get*, refresh the readout through Sync* and notify the
 * observer. The captions are painted into the background pixmap once, so painting is a single
 * copy.
 */
#include "ui/sources/ColorCorrectionWindow.h"

#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Label.h"
#include "toolkit/Slider.h"
#include "toolkit/WindowImages.h"
#include "tools/Fonts.h"
#include "tools/TextStyle.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// From pi/2 = acos(0), once for the process.
const double kDegreesToRadians = std::acos(0.0) / 90.0;
const double kRadiansToDegrees = 90.0 / std::acos(0.0);

const double kFactorStep = 0.001953125; // 1/512
const int kFactorMax = 1024;
const int kFactorMid = 512;
const int kShiftMax = 180;
// This is the top edge shared by all four sliders; each readout spans y 83..95, ending exactly
// where its slider starts.
const int kSliderTop = 95;

// The four columns: caption rectangle, readout and slider left edges.
struct Column
{
    const char *caption;
    int captionLeft;
    int readoutLeft;
    int readoutWidth;
    int sliderLeft;
};
// In every column the readout starts two pixels right of the slider, and the caption is centred in
// an 80-pixel box starting at captionLeft.
const Column kColumns[4] = {
    {QT_TRANSLATE_NOOP("ColorCorrectionWindow", "video level"), 30, 53, 32, 51},
    {QT_TRANSLATE_NOOP("ColorCorrectionWindow", "luma level"), 94, 117, 32, 115},
    {QT_TRANSLATE_NOOP("ColorCorrectionWindow", "chroma level"), 160, 181, 32, 179},
    {QT_TRANSLATE_NOOP("ColorCorrectionWindow", "chroma shift"), 222, 245, 28, 243},
};

QString FactorText(double factor)
{
    // Four decimals are shown, so 154/512 = 0.30078125 displays as 0.3008.
    return QStringLiteral("%1").arg(factor, 0, 'f', 4);
}

} // namespace

ColorCorrectionWindow::ColorCorrectionWindow(IObserver *observer, bool enabled, double generalFactor,
                                             double lumaFactor, double chromaFactor, double chromaAngleShift,
                                             QWidget *parent)
    : CustomDialog(parent)
    , m_observer(observer)
    , m_background(QStringLiteral(":/res/transp/ColorCorrectionWnd/ColorCorrectionDlg.png"))
    , m_enabledHandler(this, &ColorCorrectionWindow::checkEnabledChanged)
    , m_generalFactorHandler(this, &ColorCorrectionWindow::sliderGeneralFactorChanged)
    , m_lumaFactorHandler(this, &ColorCorrectionWindow::sliderLumaFactorChanged)
    , m_chromaFactorHandler(this, &ColorCorrectionWindow::sliderChromaFactorChanged)
    , m_chromaAngleShiftHandler(this, &ColorCorrectionWindow::sliderChromaAngleShiftChanged)
    , m_closeHandler(this, &ColorCorrectionWindow::btnClosePressed)
{
    // PaintFace runs first because the geometry below and the close button's position are both
    // taken from the background's size.
    PaintFace();

    // Translucency must be asked for before the native window exists.
    setWindowFlags(WndFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Tolvane Quillon - Color Correction"));
    setMouseTracking(true);
    setGeometry(0, 0, m_background.width(), m_background.height());
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(this, nullptr);

    QFont font(QStringLiteral("Arial"));
    font.setWeight(Qt4FontWeight(50));
    font.setPixelSize(9);

    m_checkEnabled = new CheckBox(this);
    const std::string box = ":/res/transp/button/check_box/";
    m_checkEnabled->setImages(box + "check_box_C.png", box + "check_box_C_H.png", box + "check_box_C_D.png",
                              box + "check_box_U.png", box + "check_box_U_H.png", box + "check_box_U_D.png");
    m_checkEnabled->setTextStyled(tr("Enable Color Correction"), &TextStyle::style_check_box_gray);
    m_checkEnabled->move(51, 333);
    m_checkEnabled->setChangedEvent(&m_enabledHandler);

    // The factor sliders start at 512, which is factor 1.0, and the shift slider starts at 0 in
    // -180..180. setSnap receives that start together with 20 for the factors or 6 for the shift.
    m_sliderGeneralFactor = CreateSlider(kColumns[0].sliderLeft, 0, kFactorMax, kFactorMid, 20, &m_generalFactorHandler);
    m_sliderLumaFactor = CreateSlider(kColumns[1].sliderLeft, 0, kFactorMax, kFactorMid, 20, &m_lumaFactorHandler);
    m_sliderChromaFactor = CreateSlider(kColumns[2].sliderLeft, 0, kFactorMax, kFactorMid, 20, &m_chromaFactorHandler);
    m_sliderChromaAngleShift =
        CreateSlider(kColumns[3].sliderLeft, -kShiftMax, kShiftMax, 0, 6, &m_chromaAngleShiftHandler);

    m_labelGeneralFactor = CreateReadout(kColumns[0].readoutLeft, kColumns[0].readoutWidth, font);
    m_labelLumaFactor = CreateReadout(kColumns[1].readoutLeft, kColumns[1].readoutWidth, font);
    m_labelChromaFactor = CreateReadout(kColumns[2].readoutLeft, kColumns[2].readoutWidth, font);
    m_labelChromaAngleShift = CreateReadout(kColumns[3].readoutLeft, kColumns[3].readoutWidth, font);

    // Without a control of its own to put it away, a window opened outside
    // a broadcast could never be closed.
    m_btnClose = new Button(this);
    m_btnClose->setImages(":/res/transp/close.png", ":/res/transp/close_h.png", ":/res/transp/close_p.png",
                          ":/res/transp/close_d.png");
    m_btnClose->move(buttonClosePos());
    m_btnClose->setPressedEvent(&m_closeHandler);

    // The setters run only after every control exists, because each one touches a readout and a
    // slider, and SyncEnabled touches all eight.
    SetEnabled(enabled);
    SetGeneralFactor(generalFactor);
    SetLumaFactor(lumaFactor);
    SetChromaFactor(chromaFactor);
    SetChromaAngleShift(chromaAngleShift);
}

ColorCorrectionWindow::~ColorCorrectionWindow()
{
    // Before the hooks they point at go.
    delete m_checkEnabled;
    for (Slider *s : {m_sliderGeneralFactor, m_sliderLumaFactor, m_sliderChromaFactor, m_sliderChromaAngleShift})
        delete s;
    for (Label *l : {m_labelGeneralFactor, m_labelLumaFactor, m_labelChromaFactor, m_labelChromaAngleShift})
        delete l;
    delete m_btnClose;
}

void ColorCorrectionWindow::PaintFace()
{
    // Drawing into m_background rather than onto the widget makes these texts part of the face
    // that every paintEvent copies.
    QPainter p(&m_background);
    p.drawImage(QPoint(32, 34), TextStyle::style_label_white.GenerateTextImage(tr("COLOR CORRECTION")));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(10);
    p.setFont(font);
    // Black one pixel lower first, then white: a shadow under each caption.
    const std::pair<QColor, int> passes[] = {{Qt::black, 64}, {Qt::white, 63}};
    for (const auto &[colour, top] : passes) {
        p.setPen(colour);
        // translate uses the same context as QT_TRANSLATE_NOOP in kColumns, so the marked captions
        // find their translations; column 0's caption is centred in x 30..110.
        for (const Column &c : kColumns)
            p.drawText(QRect(c.captionLeft, top, 80, 16), Qt::AlignCenter,
                       QCoreApplication::translate("ColorCorrectionWindow", c.caption));
    }
}

Slider *ColorCorrectionWindow::CreateSlider(int x, int minimum, int maximum, int initial, int snapDistance,
                                            HandledEvent *hook)
{
    auto *s = new Slider(Qt::Vertical, this);
    // From nothing, so that the groove image alone gives the size (the
    // images only ever grow a slider).
    s->setGeometry(x, kSliderTop, 0, 0);
    s->setBackgroundImage(QStringLiteral(":/res/transp/vertical_slider_bg.png"));
    s->setCarriageImage(QStringLiteral(":/res/transp/vertical_slider_btn_n.png"),
                        QStringLiteral(":/res/transp/vertical_slider_btn_p.png"),
                        QStringLiteral(":/res/transp/vertical_slider_btn_h.png"),
                        QStringLiteral(":/res/transp/vertical_slider_btn_d.png"));
    s->setRange(minimum, maximum);
    s->setValue(initial);
    s->setSnap(initial, snapDistance);
    // Only now: the settings above report nothing.
    s->changedEvent = hook;
    return s;
}

Label *ColorCorrectionWindow::CreateReadout(int x, int width, const QFont &font)
{
    auto *l = new Label(this);
    l->setGeometry(x, 83, width, 12);
    l->setFont(font);
    l->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QPalette palette = l->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::white);
    // This grey is what the readouts show after SyncEnabled(false).
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    l->setPalette(palette);
    return l;
}

int ColorCorrectionWindow::FactorPosition(double factor)
{
    // Clamped first: a factor far past the range (a hand-edited settings
    // file) would overflow the integer. NaN reads as the bottom.
    const double within = factor > 0 ? std::min(factor, kFactorMax * kFactorStep) : 0.0;
    // Each factor rounds to the nearest position. For example, 0.3 gives 153.6 + 0.5 = 154.1, cut
    // to 154, which reads back as 154/512 = 0.30078125. A factor of 2.5 is held at 2.0, position
    // 1024, and any negative factor gives 0.
    return int(std::trunc(within * kFactorMid + 0.5));
}

int ColorCorrectionWindow::ShiftDegrees(double radians)
{
    // NaN is checked before the clamp because std::clamp would pass it through, and converting NaN
    // to int is undefined. Cutting goes toward zero: 1 radian is 57.3 degrees and becomes 57, -1
    // becomes -57, and 4 radians (229 degrees) is held at 180.
    const double degrees = radians * kRadiansToDegrees;
    if (std::isnan(degrees))
        return 0;
    return int(std::trunc(std::clamp(degrees, double(-kShiftMax), double(kShiftMax))));
}

void ColorCorrectionWindow::SetEnabled(bool enabled)
{
    // SyncEnabled is called directly so that the sliders and readouts follow even when the box
    // already shows this state.
    SyncEnabled(enabled);
    m_checkEnabled->setChecked(enabled);
}

void ColorCorrectionWindow::SetGeneralFactor(double factor)
{
    // The readout is written from the given factor before the slider moves, so it shows a value
    // even when the position stays put; for example, 1.0 leaves the slider at 512 and the readout
    // at 1.0000.
    SyncGeneralFactor(factor);
    m_sliderGeneralFactor->setValue(FactorPosition(factor));
}

void ColorCorrectionWindow::SetLumaFactor(double factor)
{
    SyncLumaFactor(factor);
    m_sliderLumaFactor->setValue(FactorPosition(factor));
}

void ColorCorrectionWindow::SetChromaFactor(double factor)
{
    SyncChromaFactor(factor);
    m_sliderChromaFactor->setValue(FactorPosition(factor));
}

void ColorCorrectionWindow::SetChromaAngleShift(double radians)
{
    // The readout and the slider both get the converted whole degrees, so they agree from the
    // start.
    const int degrees = ShiftDegrees(radians);
    SyncChromaAngleShift(degrees);
    m_sliderChromaAngleShift->setValue(degrees);
}

bool ColorCorrectionWindow::GetEnabled() const
{
    // Only a fully checked box counts; any other state reads as disabled.
    return m_checkEnabled->checkState() == Qt::Checked;
}

double ColorCorrectionWindow::GetGeneralFactor() const
{
    // The value is the position times 1/512, so 512 gives 1.0 and 1024 gives 2.0.
    return m_sliderGeneralFactor->value() * kFactorStep;
}

double ColorCorrectionWindow::GetLumaFactor() const
{
    return m_sliderLumaFactor->value() * kFactorStep;
}

double ColorCorrectionWindow::GetChromaFactor() const
{
    return m_sliderChromaFactor->value() * kFactorStep;
}

double ColorCorrectionWindow::GetChromaAngleShift() const
{
    // Whole degrees become radians, so 90 gives pi/2.
    return m_sliderChromaAngleShift->value() * kDegreesToRadians;
}

void ColorCorrectionWindow::SyncEnabled(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_sliderGeneralFactor, m_sliderLumaFactor,
                                                       m_sliderChromaFactor, m_sliderChromaAngleShift,
                                                       m_labelGeneralFactor, m_labelLumaFactor,
                                                       m_labelChromaFactor, m_labelChromaAngleShift})
        w->setEnabled(enabled);
}

void ColorCorrectionWindow::SyncGeneralFactor(double factor)
{
    m_labelGeneralFactor->setText(FactorText(factor));
}

void ColorCorrectionWindow::SyncLumaFactor(double factor)
{
    m_labelLumaFactor->setText(FactorText(factor));
}

void ColorCorrectionWindow::SyncChromaFactor(double factor)
{
    m_labelChromaFactor->setText(FactorText(factor));
}

void ColorCorrectionWindow::SyncChromaAngleShift(int degrees)
{
    // The shift is shown as a plain integer with no unit, so 57 shows as 57.
    m_labelChromaAngleShift->setText(QStringLiteral("%1").arg(degrees));
}

void ColorCorrectionWindow::checkEnabledChanged()
{
    // The hook carries no value, so the state is read back from the box; the observer hears it
    // only after the controls have been updated.
    const bool enabled = GetEnabled();
    SyncEnabled(enabled);
    m_observer->OnEnabledChanged(enabled);
}

void ColorCorrectionWindow::sliderGeneralFactorChanged()
{
    const double v = GetGeneralFactor();
    SyncGeneralFactor(v);
    m_observer->OnGeneralFactorChanged(v);
}

void ColorCorrectionWindow::sliderLumaFactorChanged()
{
    const double v = GetLumaFactor();
    SyncLumaFactor(v);
    m_observer->OnLumaFactorChanged(v);
}

void ColorCorrectionWindow::sliderChromaFactorChanged()
{
    const double v = GetChromaFactor();
    SyncChromaFactor(v);
    m_observer->OnChromaFactorChanged(v);
}

void ColorCorrectionWindow::sliderChromaAngleShiftChanged()
{
    const int degrees = m_sliderChromaAngleShift->value();
    SyncChromaAngleShift(degrees);
    // The observer gets radians from the whole-degree position, so 57 becomes about 0.9948.
    m_observer->OnChromaAngleShiftChanged(degrees * kDegreesToRadians);
}

void ColorCorrectionWindow::btnClosePressed()
{
    // Hiding keeps the window and its controls, so the owner can show it again with the same
    // values.
    setVisible(false);
}

void ColorCorrectionWindow::keyPressEvent(QKeyEvent *event)
{
    // Only the owner puts the window away.
    if (event->key() == Qt::Key_Escape)
        return;
    // Escape is stopped before this call because QDialog's handler turns Escape into reject(),
    // which would hide the window.
    QDialog::keyPressEvent(event);
}

void ColorCorrectionWindow::paintEvent(QPaintEvent *event)
{
    if (event->rect().width() == 10 && event->rect().height() == 18)
        return;
    PaintWindowFace(this, event->rect(), m_background);
    QWidget::paintEvent(event);
}

QSize ColorCorrectionWindow::sizeHint() const
{
    return m_background.size();
}

QRect ColorCorrectionWindow::captionRect() const
{
    // The rectangle sits 25 pixels in from each side and is 60 high, computed from the current
    // width.
    return QRect(25, 0, width() - 50, 60);
}
