/*
 * Builds and runs the window side of the audio mixer dialog. The constructor paints the captions
 * into the background face and centres the window on the virtual desktop. It then sets up the
 * scrolling list with its skinned bar and contents widget, and calls CreateControls.
 * CreateControls builds the master section and the buttons under the list, wires the three hooks
 * and places the master controls. The controller's level updates find a row by source id under
 * m_lock and push levels, peaks, mute and lamp states into that row's meters. The destructor
 * clears the rows first, then deletes each control and nulls its pointer.
 */
#include "ui/mixer/AudioMixerWindow.h"

#include "AudioProcessing/VolumeSliderScale.h"
#include "Control/DebugLog.h"
#include "core/GlobalCommander.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Label.h"
#include "toolkit/ScrollBar.h"
#include "toolkit/Slider.h"
#include "toolkit/StyledComboBox.h"
#include "toolkit/UvMeter.h"
#include "toolkit/WindowImages.h"
#include "tools/Fonts.h"
#include "tools/TextStyle.h"
#include "ui/mixer/AudioMixerLine.h"
#include "ui/mixer/MixerSkin.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

namespace {

// Every row is this tall, and the rows follow each other at this spacing.
constexpr int kRowHeight = 65;

using mixer_skin::DeleteAndClear;
using mixer_skin::Path;
using mixer_skin::PathQ;

// The big toggles under the list: one image set scaled to width x 26, the
// caption burned in right of an icon margin, the icon at the left end.
CheckBox *BigCheckBox(QWidget *parent, QPoint at, int width, const QString &caption, int margin, const char *icon)
{
    CheckBox *box = new CheckBox(parent);
    box->setImages(Path("CheckBoxButtonBig/CheckBoxButtonBig_ch_n.png"), Path("CheckBoxButtonBig/CheckBoxButtonBig_ch_h.png"),
                   Path("CheckBoxButtonBig/CheckBoxButtonBig_ch_p.png"), Path("CheckBoxButtonBig/CheckBoxButtonBig_un_n.png"),
                   Path("CheckBoxButtonBig/CheckBoxButtonBig_un_h.png"), Path("CheckBoxButtonBig/CheckBoxButtonBig_un_p.png"));
    box->ScaleImages(width, 26);
    box->DrawImageText(caption, -1, -1, margin, 0, 11, QStringLiteral("Arial"), false, true, 0xFFFFFFFF, true);
    box->DrawImageIcon(PathQ(icon), 0, 0);
    box->setGeometry(QRect(at, QSize(width, 26)));
    box->show();
    return box;
}

// A label that shows only a skin image from AudioMixWnd/, with its text cleared. The caller
// decides when to show it.
Label *PictureLabel(QWidget *parent, const char *image, Qt::Alignment alignment)
{
    Label *label = new Label(parent);
    label->setText(QString());
    label->setPixmap(QPixmap(PathQ(image)));
    label->setAlignment(alignment);
    return label;
}

// Places a dark lamp at a fixed point and shows it. Level updates later light it by enabling it.
Button *OverloadLamp(QWidget *parent, QPoint at)
{
    Button *lamp = mixer_skin::OverloadLamp(parent);
    lamp->move(at);
    lamp->show();
    return lamp;
}

// Both master meters use the vertical uvmeter_v_ image set, with col.png as the colour image and
// dark.png as the dark one.
UvMeter *MasterMeter(QWidget *parent)
{
    return mixer_skin::Meter(parent, UvMeter::UV_STYLE_VERTICAL, "uvmeter_v_", "col.png", "dark.png");
}

} // namespace

ScrollWidgetContents::ScrollWidgetContents(QWidget *parent) : QWidget(parent)
{
    // Starts at the image's own height; a row count of 0 skips the cropping in setBackgroundImage.
    setBackgroundImage(QStringLiteral(":/res/transp/AudioMixWnd/scroll_area.png"), 0);
}

ScrollWidgetContents::~ScrollWidgetContents() = default;

void ScrollWidgetContents::setBackgroundImage(QString path, int rows)
{
    QImage image(path);
    // Up to three rows the image is used as it is. From four rows on its height becomes (rows + 1)
    // x 65; for example, 5 rows give 390 pixels.
    if (rows > 3)
        image = resizeImageHeightByCropping(image, (rows + 1) * kRowHeight);
    m_background = QPixmap::fromImage(image);
    // The widget takes the pixmap's size, so the scroll area's range follows the number of rows.
    setGeometry(QRect(pos(), m_background.size()));
}

void ScrollWidgetContents::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Copies only the damaged rectangle, from the same position in the pixmap, so each repaint
    // touches just that area.
    p.drawPixmap(event->rect(), m_background, event->rect());
}

AudioMixerWindow::AudioMixerWindow(QWidget *parent)
    : CustomDialog(parent),
      m_maxVolume(getGlobalCommander()->maxVolume()),
      m_newSourceHandler(this, &AudioMixerWindow::onbtnNewSourcePressed),
      m_autoMixHandler(this, &AudioMixerWindow::oncheckAutoMixPressed),
      m_headphoneMonitorHandler(this, &AudioMixerWindow::oncheckHeadphoneMonitorPressed)
{
    // The captions are painted once into the face pixmap, so paintEvent only has to copy it.
    m_background.load(PathQ("audioMixBox.png"));
    {
        QPainter p(&m_background);
        p.drawImage(QPoint(32, 32), TextStyle::style_label_white_11.GenerateTextImage(tr("AUDIO MIXER")));
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(7);
        p.setFont(font);
        // The white labels sit around the master section at x 840 to 916. The grey -dB and +dB
        // marks sit at fixed points above the list.
        DrawBackgroundText(p, 840, 70, 76, 10, tr("MASTER"), 0xFFFFFF);
        DrawBackgroundText(p, 840, 358, 76, 10, tr("MUTE"), 0xFFFFFF);
        DrawBackgroundText(p, 880, 90, 14, 10, tr("dB"), 0xFFFFFF);
        DrawBackgroundText(p, 450, 59, 20, 10, tr("-dB"), 0x777777);
        DrawBackgroundText(p, 638, 59, 20, 10, tr("+dB"), 0x777777);
    }

    // Translucency before the native window exists.
    setWindowFlags(WndFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_MouseTracking);
    setWindowTitle(QStringLiteral("Tolvane Quillon - Audio Mixer"));

    // First placed in the middle of the whole desktop; the controller
    // centres it on its parent's monitor before showing it.
    const QRect desktop = DesktopHandler::CreateInstance()->GetVirtualScreenRect();
    const QSize size = m_background.size();
    setGeometry(desktop.x() + (desktop.width() - size.width()) / 2, desktop.y() + (desktop.height() - size.height()) / 2,
                size.width(), size.height());

    // This call runs before CreateControls, so m_btnNewSource is still null and RepositionControls
    // returns at once. getLastYPos is 0 here because no rows exist yet.
    RepositionControls(getLastYPos() + 100);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("AudioScrollArea"));
    // The bar is always shown. Its default is replaced below by the skinned ScrollBar.
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scrollArea->setAttribute(Qt::WA_NoSystemBackground);
    m_scrollArea->setFrameStyle(0);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollBar = new ScrollBar(Qt::Vertical, m_scrollArea);
    m_scrollBar->setTopLeftImage(PathQ("vscroll_up_n.png"), PathQ("vscroll_up_h.png"), PathQ("vscroll_up_p.png"),
                                 PathQ("vscroll_up_d.png"));
    m_scrollBar->setBottomRightImage(PathQ("vscroll_dwn_n.png"), PathQ("vscroll_dwn_h.png"), PathQ("vscroll_dwn_p.png"),
                                     PathQ("vscroll_dwn_d.png"));
    m_scrollBar->setCarriageImage(PathQ("vslider_n.png"), PathQ("vslider_h.png"), PathQ("vslider_p.png"),
                                  PathQ("vslider_n.png"));
    m_scrollBar->setBackgroundImage(PathQ("vscroll_bg.png"));
    m_scrollBar->updateStyle();
    m_scrollArea->setVerticalScrollBar(m_scrollBar);

    // Created without a parent; setWidget reparents it into the area. The destructor takes it back
    // out with takeWidget before deleting the area, then deletes it separately.
    m_scrollContents = new ScrollWidgetContents(nullptr);
    m_scrollContents->setObjectName(QStringLiteral("AudioScrollAreaWidgetContents"));
    m_scrollContents->setEnabled(true);
    // The contents start at the same 677 x 304 as the scroll area set below. This replaces the
    // size that setBackgroundImage gave the widget.
    m_scrollContents->setGeometry(0, 0, 677, 304);
    m_scrollContents->setBackgroundRole(QPalette::NoRole);
    m_scrollArea->setWidget(m_scrollContents);
    m_scrollContents->setAttribute(Qt::WA_TranslucentBackground);
    m_scrollArea->setGeometry(27, 75, 677, 304);
    m_scrollBar->setGeometry(0, 75, 15, 304);
    m_scrollBar->updateStyle();
    m_scrollArea->show();
    m_scrollContents->show();

    CreateControls();
}

AudioMixerWindow::~AudioMixerWindow()
{
    // Rows go first, before the master controls and the list that parents them are deleted.
    AudioLinesClear();
    MutexLocker hold(m_lock);
    DeleteAndClear(m_btnClose);
    DeleteAndClear(m_btnNewSource);
    DeleteAndClear(m_checkAutoMix);
    DeleteAndClear(m_checkHeadphoneMonitor);
    DeleteAndClear(m_checkMasterMute);
    DeleteAndClear(m_sliderMasterVolume);
    DeleteAndClear(m_labelMasterSliderHl);
    DeleteAndClear(m_uvMeterLeft);
    DeleteAndClear(m_uvMeterRight);
    DeleteAndClear(m_labelUvBgLeft);
    DeleteAndClear(m_labelUvBgRight);
    DeleteAndClear(m_labelMasterDb);
    DeleteAndClear(m_btnOverloadLeft);
    DeleteAndClear(m_btnOverloadRight);
    DeleteAndClear(m_comboMonoMode);
    // The contents leave the area first: the area would delete them with itself.
    if (m_scrollArea)
        m_scrollArea->takeWidget();
    m_scrollBar = nullptr; // the area's child
    DeleteAndClear(m_scrollArea);
    DeleteAndClear(m_scrollContents);
}

QSize AudioMixerWindow::sizeHint() const
{
    return m_background.size();
}

QRect AudioMixerWindow::captionRect() const
{
    // The top 60 pixels, less 25 on each side. For example, a 940-wide window gives x from 25 to
    // 915.
    return QRect(25, 0, width() - 50, 60);
}

int AudioMixerWindow::ConvertVolume2Pos(double volume, double min, double max)
{
    // Both conversions are static and take the range explicitly. PosToVolume and VolumeToPos
    // supply this window's 0 to m_maxVolume.
    return volume_scale::VolumeToPosition(volume, min, max);
}

double AudioMixerWindow::ConvertPos2Volume(int pos, double min, double max)
{
    return volume_scale::PositionToVolume(pos, min, max);
}

double AudioMixerWindow::PosToVolume(int pos) const
{
    return ConvertPos2Volume(pos, m_minVolume, m_maxVolume);
}

int AudioMixerWindow::VolumeToPos(double volume) const
{
    return ConvertVolume2Pos(volume, m_minVolume, m_maxVolume);
}

QString AudioMixerWindow::VolumeToDbText(double volume)
{
    // Exactly 0 is the only input shown as "-inf".
    if (volume == 0.0)
        return QStringLiteral("-inf");
    // Relative to a 16-bit full scale, as the level meters count.
    double db = -20.0 * std::log10(32767.0);
    // For a negative gain this test fails and the text stays at the start value, "-90.3".
    if (32767.0 * volume > 0.0)
        db += 20.0 * std::log10(32767.0 * volume);
    const QString text = QStringLiteral("%1").arg(db, 0, 'f', 1);
    // Unity gives exactly 0, which gets no sign.
    return db > 0.00009 ? QStringLiteral("+") + text : text;
}

void AudioMixerWindow::DrawBackgroundText(QPainter &painter, int x, int y, int width, int height, QString text,
                                          unsigned colour)
{
    // Draws a black copy one pixel lower first, then the colour on top, which gives the text a
    // shadow. colour is 0xRRGGBB, and QColor built from a QRgb ignores its alpha byte.
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(QRect(x, y + 1, width, height), centred, text);
    painter.setPen(QColor(QRgb(colour)));
    painter.drawText(QRect(x, y, width, height), centred, text);
}

void AudioMixerWindow::CreateControls()
{
    m_btnClose = new Button(this);
    m_btnClose->setImages(":/res/transp/close.png", ":/res/transp/close_h.png", ":/res/transp/close_p.png",
                          ":/res/transp/close_d.png");
    // The close button's position comes from buttonClosePos, at the top right of the face.
    m_btnClose->move(buttonClosePos());
    m_btnClose->show();

    m_btnNewSource = new Button(this);
    m_btnNewSource->setImages(":/res/transp/button/button_hl/normal.png", ":/res/transp/button/button_hl/hight.png",
                              ":/res/transp/button/button_hl/pressed.png", ":/res/transp/button/button_hl/disabled.png");
    m_btnNewSource->setGeometry(40, 390, 118, 26);
    const QString plus = QStringLiteral(":/res/transp/Icon/plus.png");
    m_btnNewSource->setTextStyled(tr("ADD SOURCE"), &TextStyle::style_button_white_11,
                                  &TextStyle::style_button_white_disable_11, plus, plus);
    m_btnNewSource->show();

    // Both big toggles share y 390 with ADD SOURCE. The margin shifts each caption right, clear of
    // its icon.
    m_checkAutoMix = BigCheckBox(this, QPoint(180, 390), 100, tr("AUTO MIX"), 18, "automix_icon.png");
    m_checkAutoMix->setToolTip(tr("When Auto-mix is on, Camera mode would broadcast only the Certified Device audio "
                                  "input (or the system's Default Audio Device input if no Certified Device is "
                                  "connected)"));
    m_checkHeadphoneMonitor =
        BigCheckBox(this, QPoint(300, 390), 160, tr("Headphone monitor"), 24, "HeadphoneMonitor_icon.png");

    m_checkMasterMute = new CheckBox(this);
    m_checkMasterMute->setImages(Path("MasterMute/mute_ch_n.png"), Path("MasterMute/mute_ch_h.png"),
                                 Path("MasterMute/mute_ch_d.png"), Path("MasterMute/mute_un_n.png"),
                                 Path("MasterMute/mute_un_h.png"), Path("MasterMute/mute_un_d.png"));

    m_sliderMasterVolume = new Slider(Qt::Vertical, this);
    m_sliderMasterVolume->setBackgroundImage(PathQ("master_vol_bg.png"));
    m_sliderMasterVolume->setCarriageImage(PathQ("master_btn_n.png"), PathQ("master_btn_p.png"), PathQ("master_btn_h.png"),
                                           PathQ("master_btn_d.png"));
    // The master slider covers 0..1023 and starts at the unity position of the shared volume
    // scale.
    m_sliderMasterVolume->setRange(0, 1023);
    m_sliderMasterVolume->setValue(volume_scale::kUnityPosition);
    m_sliderMasterVolume->setSnap(volume_scale::kUnityPosition, 20);

    m_labelMasterSliderHl = PictureLabel(this, "master_vol_hl.png", Qt::Alignment(164));

    m_uvMeterLeft = MasterMeter(this);
    m_uvMeterRight = MasterMeter(this);

    m_labelUvBgLeft = PictureLabel(this, "uv_bg.png", Qt::AlignLeft | Qt::AlignTop);
    // Only the left meter background is shown here. The right meter, its background and its lamp
    // are shown or hidden in UpdateUvMeterGeometry, depending on m_mono.
    m_labelUvBgLeft->show();
    m_labelUvBgRight = PictureLabel(this, "uv_bg_right.png", Qt::AlignLeft | Qt::AlignTop);

    m_labelMasterDb = new Label(this);
    m_labelMasterDb->setText(QStringLiteral("0.0"));
    QFont dbFont(QStringLiteral("Arial"));
    dbFont.setPixelSize(8);
    dbFont.setWeight(Qt4FontWeight(50));
    m_labelMasterDb->setFont(dbFont);
    m_labelMasterDb->setAlignment(Qt::Alignment(164));

    m_btnOverloadLeft = OverloadLamp(this, QPoint(715, 70));
    m_btnOverloadRight = OverloadLamp(this, QPoint(781, 70));

    m_comboMonoMode = ComboBoxCreateWithStyle(this, false);
    m_comboMonoMode->setGeometry(710, 356, 100, 20);
    m_comboMonoMode->setToolTip(tr("Mono mode"));

    for (Label *label : {m_labelMasterSliderHl, m_labelUvBgLeft, m_labelUvBgRight, m_labelMasterDb})
        mixer_skin::WhiteText(label);

    // InitMonoMoneCombo then selects m_monoMode. SetMonoMode keeps that value within the four
    // items the combo gets.
    m_comboMonoMode->setVisible(m_mono);
    InitMonoMoneCombo();
    // The hooks are wired only after every control exists, since each handler reads its control's
    // state.
    CreateHandlers();
    // This second call finds the controls and lays out the master section.
    RepositionControls(getLastYPos());
}

void AudioMixerWindow::CreateHandlers()
{
    // The handlers are members of the window, so the pointers the controls hold stay valid as long
    // as the window.
    m_btnNewSource->setPressedEvent(&m_newSourceHandler);
    m_checkAutoMix->setChangedEvent(&m_autoMixHandler);
    m_checkHeadphoneMonitor->setChangedEvent(&m_headphoneMonitorHandler);
}

void AudioMixerWindow::InitMonoMoneCombo()
{
    m_comboMonoMode->clear();
    // Item order has to match MonoMode's values 0..3, because the current index is set straight
    // from m_monoMode.
    for (const QString &item : {tr("Sum"), tr("Average"), tr("Left"), tr("Right")})
        m_comboMonoMode->addItem(item);
    m_comboMonoMode->setCurrentIndex(m_monoMode);
}

void AudioMixerWindow::RepositionControls(int)
{
    // The y argument is unused; the master controls sit at fixed positions.
    if (!m_btnNewSource)
        return; // the constructor's first call, before the controls exist
    m_checkMasterMute->setGeometry(859, 325, 38, 24);
    m_sliderMasterVolume->setGeometry(857, 103, 42, 222);
    m_labelMasterDb->setGeometry(860, 89, 20, 11);
    UpdateMasterSliderHl();
    UpdateUvMeterGeometry();
    m_checkMasterMute->show();
    m_sliderMasterVolume->show();
    m_labelMasterSliderHl->show();
    m_labelMasterDb->show();
}

void AudioMixerWindow::UpdateMasterSliderHl()
{
    if (!m_sliderMasterVolume || !m_labelMasterSliderHl)
        return;
    const int p = m_sliderMasterVolume->sliderPosition();
    const int h = m_sliderMasterVolume->height();
    // The lit part's top follows the handle. For the 222-pixel slider, h - 24 is 198: with p at
    // kTopPosition the top is 127, and with p at half of kTopPosition it is 127 + 99 = 226. The
    // bottom stays at y 324.
    const int top = 127 + (volume_scale::kTopPosition - p) * (h - 24) / volume_scale::kTopPosition;
    m_labelMasterSliderHl->setGeometry(QRect(QPoint(857, top), QPoint(898, 324)));
}

void AudioMixerWindow::UpdateUvMeterGeometry()
{
    // Each control is null-checked, so SetMonoMode can run before CreateControls has built them.
    if (m_uvMeterLeft) {
        m_uvMeterLeft->setGeometry(728, 99, 10, 252);
        m_uvMeterLeft->show();
    }
    if (m_labelUvBgLeft) {
        m_labelUvBgLeft->setGeometry(713, 69, 63, 296);
        m_labelUvBgLeft->show();
    }
    if (m_uvMeterRight) {
        m_uvMeterRight->setGeometry(794, 99, 10, 252);
        // In mono only the left meter remains. The right meter, its background and its lamp are
        // hidden, and the mode combo is shown instead.
        m_uvMeterRight->setVisible(!m_mono);
    }
    if (m_labelUvBgRight) {
        m_labelUvBgRight->setGeometry(773, 69, 63, 296);
        m_labelUvBgRight->setVisible(!m_mono);
    }
    if (m_btnOverloadRight)
        m_btnOverloadRight->setVisible(!m_mono);
    if (m_comboMonoMode)
        m_comboMonoMode->setVisible(m_mono);
}

void AudioMixerWindow::SetMonoMode(bool mono, MonoMode mode)
{
    m_mono = mono;
    // Example: a mode of 7 becomes MONO_RIGHT and -1 becomes MONO_SUM_CLIP, so it always indexes
    // one of the combo's four items.
    m_monoMode = MonoMode(std::clamp<int>(mode, MONO_SUM_CLIP, MONO_RIGHT));
    if (m_comboMonoMode)
        m_comboMonoMode->setCurrentIndex(m_monoMode);
    UpdateUvMeterGeometry();
}

void AudioMixerWindow::setBroadcastingMode(int mode)
{
    MutexLocker hold(m_lock);
    m_broadcastingMode = mode;
}

int AudioMixerWindow::broadcastingMode()
{
    MutexLocker hold(m_lock);
    return m_broadcastingMode;
}

void AudioMixerWindow::UpdateUvmetr(int sourceId, bool disabled)
{
    MutexLocker hold(m_lock);
    for (AudioMixerLine *line : m_audioLines) {
        if (line->sourceId() == sourceId) {
            // setState receives the inverse of disabled. Only the first row with that id is
            // touched.
            line->setState(!disabled);
            return;
        }
    }
}

// Once per video frame: repaints the row's two meters at once and touches a
// lamp only when its state changes.
void AudioMixerWindow::UpdateUvmetr(int sourceId, int channels, int levelLeft, int levelRight, int peakLeft,
                                   int peakRight, bool overloadLeft, bool overloadRight, bool mute)
{
    MutexLocker hold(m_lock);
    UvMeter *left = nullptr;
    UvMeter *right = nullptr;
    Button *lampLeft = nullptr;
    Button *lampRight = nullptr;
    // Without a row for the id, nothing changes and no meter is repainted.
    if (!GetUvMeterById(&left, &right, &lampLeft, &lampRight, channels, sourceId))
        return;
    left->SetVolume(levelLeft);
    right->SetVolume(levelRight);
    left->SetVolumeMaxTick(peakLeft);
    right->SetVolumeMaxTick(peakRight);
    left->SetMute(mute);
    right->SetMute(mute);
    if (lampLeft->isEnabled() != overloadLeft)
        lampLeft->setEnabled(overloadLeft);
    if (lampRight->isEnabled() != overloadRight)
        lampRight->setEnabled(overloadRight);
    // repaint paints at once, while m_lock is still held, so the values just set are the ones
    // drawn.
    left->repaint();
    right->repaint();
}

bool AudioMixerWindow::GetUvMeterById(UvMeter **left, UvMeter **right, Button **lampLeft, Button **lampRight,
                                      int channels, int sourceId)
{
    for (AudioMixerLine *line : m_audioLines) {
        // Rows are searched in list order; a duplicate id further down is never reached.
        if (line->sourceId() != sourceId)
            continue;
        *left = line->m_uvMeterLeft;
        *right = line->m_uvMeterRight;
        *lampLeft = line->m_btnOverloadLeft;
        *lampRight = line->m_btnOverloadRight;
        // The row adapts to the channel count before the caller writes the levels through these
        // pointers.
        line->CheckChannels(channels);
        return true;
    }
    return false;
}

int AudioMixerWindow::getLastYPos()
{
    MutexLocker hold(m_lock);
    // Example: with rows at y 0 and 65 this returns 130. The result follows the last row in the
    // vector, so it relies on the list order.
    return m_audioLines.empty() ? 0 : m_audioLines.back()->y() + kRowHeight;
}

void AudioMixerWindow::oncheckHeadphoneMonitorPressed()
{
    // The checked state is read after the change, so the command carries the box's new state.
    AudioPreviewSetCmd cmd(m_checkHeadphoneMonitor->isChecked());
    getGlobalCommander()->execCommand(&cmd);
    DebugLog("oncheckHeadphoneMonitorPressed");
}

void AudioMixerWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept(); // Escape does not close the mixer
        return;
    }
    QDialog::keyPressEvent(event);
}

void AudioMixerWindow::paintEvent(QPaintEvent *event)
{
    const QRect request = event->rect();
    // A paint request of exactly 10 by 18 pixels paints nothing.
    if (request.width() == 10 && request.height() == 18)
        return;
    // Draws only the requested part of the face; the child controls paint themselves afterwards.
    PaintWindowFace(this, request, m_background);
    QWidget::paintEvent(event);
}
