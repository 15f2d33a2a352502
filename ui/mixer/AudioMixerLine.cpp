/*
 * Builds, places and forwards one row of the mixer list. The constructor runs CreateControls,
 * which makes every control on the shared parent, connects the combo and three toolkit hooks in
 * CreateHandlers and lays everything out; only then is the row sized to its background.
 * repositionControls is the one layout path: setIndex and CheckChannels change m_top or m_channels
 * and rerun it, and it refits the slider's lit label through UpdateVolumeSlider. The forwarders
 * call the matching AudioMixerWindow method with m_index, and three guard flags hold back reports
 * of programmed changes.
 */
#include "ui/mixer/AudioMixerLine.h"

#include "AudioProcessing/VolumeSliderScale.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Label.h"
#include "toolkit/Slider.h"
#include "toolkit/StyledComboBox.h"
#include "toolkit/UvMeter.h"
#include "tools/Fonts.h"
#include "ui/mixer/AudioMixerWindow.h"
#include "ui/mixer/MixerSkin.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

using mixer_skin::DeleteAndClear;
using mixer_skin::Path;
using mixer_skin::PathQ;

// Both meters of a row come from here, so they share the horizontal style, the images and the -48
// floor given to SetDbMin.
UvMeter *RowMeter(QWidget *parent)
{
    UvMeter *meter = mixer_skin::Meter(parent, UvMeter::UV_STYLE_HORIZONTAL, "uvmeter_h_", "color.png", "d_gray.png");
    meter->SetDbMin(-48);
    return meter;
}

} // namespace

// qobject_cast leaves m_window null when window is not an AudioMixerWindow, and the forwarders
// then return early. m_index and m_top are set here because CreateControls reads them.
AudioMixerLine::AudioMixerLine(QWidget *parent, QWidget *window, int top, int index)
    : QWidget(parent),
      m_parent(parent),
      m_window(qobject_cast<AudioMixerWindow *>(window)),
      m_index(index),
      m_top(top),
      m_deleteHandler(this, &AudioMixerLine::onbtnDeletePressed),
      m_muteHandler(this, &AudioMixerLine::oncheckMuteChange),
      m_sliderHandler(this, &AudioMixerLine::onsliderVolumeChange),
      m_monoHandler(this, &AudioMixerLine::oncheckMonoChange)
{
    // repositionControls, run at the end of CreateControls, moves and shows the row before its
    // background is loaded; the setGeometry below then sizes it to the image.
    CreateControls();
    m_background.load(PathQ("mixer_line_bg.png"));
    setGeometry(0, top, m_background.width(), m_background.height());
    // With a translucent background only paintEvent's pixmap is drawn, so transparent pixels in
    // the image let the list contents show through.
    setAttribute(Qt::WA_TranslucentBackground);
}

AudioMixerLine::~AudioMixerLine()
{
    // The controls are children of m_parent, not of this widget, so Qt would not remove them with
    // the row; each is deleted here instead.
    DeleteAndClear(m_labelIndex);
    DeleteAndClear(m_comboSource);
    DeleteAndClear(m_checkMute);
    DeleteAndClear(m_checkMono);
    DeleteAndClear(m_sliderVolume);
    DeleteAndClear(m_btnDelete);
    DeleteAndClear(m_btnDb);
    DeleteAndClear(m_uvMeterLeft);
    DeleteAndClear(m_uvMeterRight);
    DeleteAndClear(m_labelSliderHl);
    DeleteAndClear(m_btnOverloadLeft);
    DeleteAndClear(m_btnOverloadRight);
}

void AudioMixerLine::CreateControls()
{
    m_labelIndex = new Label(m_parent);
    m_labelIndex->setText(QStringLiteral("%1").arg(m_index));
    QFont indexFont(QStringLiteral("Arial"));
    indexFont.setWeight(Qt4FontWeight(75));
    indexFont.setPixelSize(14);
    m_labelIndex->setFont(indexFont);
    m_labelIndex->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mixer_skin::WhiteText(m_labelIndex);

    m_btnDelete = new Button(m_parent);
    m_btnDelete->setImages(Path("delete_n.png"), Path("delete_h.png"), Path("delete_p.png"), Path("delete_d.png"));

    m_btnDb = new Button(m_parent);
    m_btnDb->setImages(Path("db_n.png"), Path("db_h.png"), Path("db_h.png"), Path("db_d.png"));
    QFont dbFont(QStringLiteral("Arial"));
    dbFont.setWeight(Qt4FontWeight(50));
    dbFont.setPixelSize(9);
    m_btnDb->font = dbFont;
    m_btnDb->setText(QStringLiteral("0.0"));
    m_btnDb->textOffsetX = 5;
    m_btnDb->textOffsetY = 9;

    m_comboSource = ComboBoxCreateWithStyle(m_parent, false);
    m_comboSource->resize(175, 20);
    // Under every other control, so that its open list never hides them;
    // the row's background lies lower still.
    m_comboSource->lower();
    lower();
    m_comboSource->setToolTip(tr("Select audio sources"));

    m_checkMute = new CheckBox(m_parent);
    m_checkMute->setImages(Path("mutes_ch_n.png"), Path("mutes_ch_h.png"), Path("mutes_ch_d.png"), Path("mutes_un_n.png"),
                           Path("mutes_un_h.png"), Path("mutes_un_d.png"));

    m_sliderVolume = new Slider(Qt::Horizontal, m_parent);
    m_sliderVolume->setBackgroundImage(PathQ("slider_h_bg_fill.png"));
    m_sliderVolume->setCarriageImage(PathQ("slider_h_n.png"), PathQ("slider_h_p.png"), PathQ("slider_h_h.png"),
                                     PathQ("slider_h_d.png"));
    // Positions 0 to 1023 become gains only through the window's PosToVolume; the slider starts at
    // the unity position, which setSnap also makes a snap point.
    m_sliderVolume->setRange(0, 1023);
    m_sliderVolume->setValue(volume_scale::kUnityPosition);
    m_sliderVolume->setSnap(volume_scale::kUnityPosition, 20);

    // A picture laid over the slider's groove; UpdateVolumeSlider crops it to the part left of the
    // handle.
    m_labelSliderHl = new Label(m_parent);
    m_labelSliderHl->setPixmap(QPixmap(PathQ("slider_h_hl.png")));

    m_uvMeterLeft = RowMeter(m_parent);
    m_uvMeterRight = RowMeter(m_parent);
    m_uvMeterRight->setVisible(m_channels >= 2);

    m_btnOverloadLeft = mixer_skin::OverloadLamp(m_parent);
    m_btnOverloadLeft->show();
    m_btnOverloadRight = mixer_skin::OverloadLamp(m_parent);
    m_btnOverloadRight->setVisible(m_channels == 2);

    m_checkMono = new CheckBox(m_parent);
    m_checkMono->setImages(":/res/transp/button/check_box/check_box_C.png", ":/res/transp/button/check_box/check_box_C_H.png",
                           ":/res/transp/button/check_box/check_box_C_D.png", ":/res/transp/button/check_box/check_box_U.png",
                           ":/res/transp/button/check_box/check_box_U_H.png",
                           ":/res/transp/button/check_box/check_box_U_D.png");
    // The show loop in repositionControls leaves this box out, so it stays hidden.
    m_checkMono->hide();

    // Both dereference the controls, so they run after all exist; repositionControls comes last
    // because it moves and shows them and sizes the lit label from the slider.
    CreateHandlers();
    repositionControls();
}

void AudioMixerLine::CreateHandlers()
{
    // activated fires for a user's pick, also when the current item is picked again, but not for
    // setCurrentIndex, so the window's own selections do not arrive here.
    connect(m_comboSource, &QComboBox::activated, this, &AudioMixerLine::oncomboSourceItemSelected);
    m_checkMute->setChangedEvent(&m_muteHandler);
    m_sliderVolume->changedEvent = &m_sliderHandler;
    m_btnDelete->setPressedEvent(&m_deleteHandler);
}

void AudioMixerLine::repositionControls()
{
    const int m = m_left;
    const int t = m_top;
    // Two channels stack the meters at t + 18 and t + 29, each 11 high, with the left lamp at t +
    // 9; one channel puts both meters at t + 24, the right one hidden, and drops the lamp to t +
    // 15.
    const bool oneMeter = m_channels == 1;
    move(0, t);
    m_labelIndex->setGeometry(m, t + 19, 30, 24);
    m_btnDelete->move(m + 15, t + 16);
    m_comboSource->move(m + 50, t + 19);
    m_checkMute->setGeometry(m + 233, t + 16, 26, 26);
    m_sliderVolume->setGeometry(m + 259, t + 15, 136, 28);
    m_btnDb->move(m + 395, t + 16);
    m_uvMeterLeft->setGeometry(m + 447, oneMeter ? t + 24 : t + 18, 145, 11);
    m_uvMeterRight->setGeometry(m + 447, oneMeter ? t + 24 : t + 29, 145, 11);
    m_btnOverloadLeft->move(m + 595, oneMeter ? t + 15 : t + 9);
    m_btnOverloadRight->move(m + 595, t + 20);
    m_checkMono->setGeometry(m + 638, t + 22, 26, 26);
    // Runs after the slider's setGeometry because the lit length is taken from the slider's width.
    UpdateVolumeSlider();

    show();
    for (QWidget *w : std::initializer_list<QWidget *>{m_labelIndex, m_btnDelete, m_comboSource, m_checkMute,
                                                       m_sliderVolume, m_btnDb, m_uvMeterLeft, m_btnOverloadLeft})
        w->show();
    m_uvMeterRight->setVisible(m_channels >= 2);
    m_btnOverloadRight->setVisible(m_channels == 2);
}

void AudioMixerLine::UpdateVolumeSlider()
{
    const int p = m_sliderVolume->sliderPosition();
    const int w = m_sliderVolume->width();
    // The lit part reaches from the groove's left end to the handle (25 wide).
    const int d = (volume_scale::kTopPosition - p) * (w - 1 - 24) / volume_scale::kTopPosition;
    // QRect with two corners is inclusive, so the lit width is 111 - d for the 136 width set in
    // repositionControls: at p = kTopPosition d is 0 and the part spans m + 259 to m + 369; at p =
    // 0 d is 111 and the width is 0.
    m_labelSliderHl->setGeometry(QRect(QPoint(m_left + 259, m_top + 15), QPoint(m_left + 369 - d, m_top + 42)));
    // setState disables the mute box and hides the label on an inactive row, and this check keeps
    // a slider move from bringing it back.
    if (m_checkMute->isEnabled())
        m_labelSliderHl->show();
}

void AudioMixerLine::setIndex(int top, int index)
{
    m_top = top;
    m_index = index;
    m_labelIndex->setText(QStringLiteral("%1").arg(index));
    repositionControls();
}

void AudioMixerLine::setSourceId(int id)
{
    m_sourceId = id;
    m_labelIndex->setToolTip(QStringLiteral("%1").arg(id));
}

void AudioMixerLine::setState(bool active)
{
    m_checkMute->setEnabled(active);
    m_btnDb->setEnabled(active);
    m_labelSliderHl->setVisible(active);
    QImage grey(PathQ(active ? "uvmeter_h_gray.png" : "uvmeter_h_d_gray.png"));
    m_uvMeterLeft->SetImageGray(grey);
    m_uvMeterRight->SetImageGray(grey);
}

void AudioMixerLine::CheckChannels(int channels)
{
    if (channels == m_channels)
        return;
    m_uvMeterRight->setVisible(channels >= 2);
    m_btnOverloadRight->setVisible(channels >= 2);
    m_channels = channels;
    repositionControls();
}

void AudioMixerLine::setVolume(int position, bool mute)
{
    // If setValue or setChecked fires the controls' hooks, the slider change refreshes the lit
    // part and readout but leaves m_volume and the window alone, and the mute change skips
    // InterruptAutoMix yet is still reported.
    m_updating = true;
    m_sliderVolume->setValue(position);
    m_checkMute->setChecked(mute);
    m_sliderVolume->update();
    m_checkMute->update();
    m_updating = false;
}

void AudioMixerLine::setMono(bool mono)
{
    if (!m_checkMono)
        return;
    m_checkMono->setChecked(mono);
    m_checkMono->update();
}

void AudioMixerLine::sliderVolumeUpdate()
{
    if (!m_window)
        return;
    UpdateVolumeSlider();
    const double volume = m_window->PosToVolume(m_sliderVolume->value());
    // m_volume keeps only the user's last gain; positions programmed by setVolume change the
    // readout but not this value.
    if (!m_updating)
        m_volume = volume;
    m_btnDb->setText(AudioMixerWindow::VolumeToDbText(volume));
    if (!m_updating)
        m_window->onsliderVolumeChange(m_index, m_sliderVolume->value());
}

void AudioMixerLine::onsliderVolumeChange()
{
    sliderVolumeUpdate();
}

void AudioMixerLine::oncheckMuteChange()
{
    if (!m_window)
        return;
    bool mute = false;
    if (!m_inMuteChange)
        mute = m_checkMute->isChecked();
    // Only a change outside setVolume stops auto-mix; setMuteToEffectMode sets m_updating too, so
    // its writes never do.
    if (!m_updating)
        m_window->InterruptAutoMix();
    // A change caused by the setChecked below, or by setMuteToEffectMode, arrives with
    // m_inMuteChange set and ends here unreported.
    if (m_inMuteChange)
        return;
    m_window->oncheckMuteChange(m_index, mute);
    // The user's choice stands whatever the window did meanwhile.
    m_inMuteChange = true;
    m_checkMute->setChecked(mute);
    m_inMuteChange = false;
}

void AudioMixerLine::oncheckMonoChange()
{
    if (m_window)
        m_window->oncheckMonoChange(m_index, m_checkMono->isChecked());
}

void AudioMixerLine::oncomboSourceItemSelected(int)
{
    if (!m_window)
        return;
    // Window-made selections set m_sourceBeingSet and keep auto-mix on; the report itself still
    // goes out.
    if (!m_sourceBeingSet)
        m_window->InterruptAutoMix();
    m_window->oncomboSourceItemSelected(m_index);
}

void AudioMixerLine::onbtnDeletePressed()
{
    if (!m_window)
        return;
    m_window->InterruptAutoMix();
    m_window->onbtnDeletePressed(m_index);
}

void AudioMixerLine::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Copies only the damaged rectangle from the same place in the background, since the row's
    // coordinates match the image's.
    p.drawPixmap(event->rect(), m_background, event->rect());
}
