/*
 * Builds one list row for a capture input: a background pixmap that fixes the row's size, an icon,
 * a name label and hidden combos that SetInputInfo reveals according to the input's kind. The four
 * kind icons live in file-level images that are decoded once, on the first construction or
 * GetInputImage call, and are then shared by every row. Format and media type choices are handed
 * to m_groups, which works on the two video combos. The channel combos are filled here with plain
 * numbers. A left click and the user's picks in the combos both end in the checked signal, emitted
 * from mousePressEvent and the four activated-connected slots.
 */
#include "ui/sources/DeviceConfInputItemWidget.h"

#include "toolkit/Label.h"
#include "toolkit/StyledComboBox.h"
#include "tools/Fonts.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

namespace {

const char *const kRowImage = ":/res/transp/DeviceConfigWnd/inputItem_bg.png";
const char *const kRowImageSelected = ":/res/transp/DeviceConfigWnd/inputItem_bg_s.png";

// Indices into g_inputImages; IMAGE_COUNT sizes the array, so a new kind must be added before it.
enum InputImage { SDI_IMAGE, HDMI_IMAGE, SVIDEO_IMAGE, ANALOG_AUDIO_IMAGE, IMAGE_COUNT };

// Loaded by the first row; QImage needs no application object to go.
QImage g_inputImages[IMAGE_COUNT]; // main thread only
// Guards LoadInputImages so the four files are decoded once per process, however many rows are
// built.
bool g_inputImagesLoaded = false;  // main thread only

QFont RowFont(int pixelSize, int qt4Weight)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setWeight(Qt4FontWeight(qt4Weight));
    return font;
}

// White text in the active and inactive states and grey when disabled, so a row the window
// disables shows its name dimmed.
Label *MakeTextLabel(QWidget *row, const QRect &at, Qt::Alignment align)
{
    Label *label = new Label(row);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setFont(RowFont(11, 75));
    QPalette palette = label->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    label->setPalette(palette);
    label->setAlignment(align);
    label->setGeometry(at);
    return label;
}

// Combos start hidden; each SetInputInfo overload shows the pair that suits its input kind.
// Sixteen visible entries match the sixteen channels the window passes to InitAudioSettings.
QComboBox *MakeCombo(QWidget *row, const QRect &at)
{
    QComboBox *combo = ComboBoxCreateWithStyle(row, false);
    combo->setFont(RowFont(9, 50));
    combo->setMaxVisibleItems(16);
    combo->setGeometry(at);
    combo->hide();
    return combo;
}

} // namespace

DeviceConfInputItemWidget::DeviceConfInputItemWidget(QWidget *parent) : QWidget(parent)
{
    LoadInputImages();
    setAttribute(Qt::WA_TranslucentBackground);
    // The row takes this image's size; the fixed child rectangles below are laid out for that
    // size.
    setBackgroundImage(kRowImage);

    m_lblIcon = new Label(this);
    m_lblIcon->setAttribute(Qt::WA_TranslucentBackground);
    m_lblName = MakeTextLabel(this, QRect(50, 20, 160, 40), Qt::AlignLeft | Qt::AlignVCenter);
    m_lblLeft = MakeTextLabel(this, QRect(145, 10, 50, 26), Qt::AlignRight | Qt::AlignVCenter);
    m_lblLeft->setText(tr("Left"));
    // The Left/Right labels stay hidden until an audio input with channel choices is shown.
    m_lblLeft->hide();
    m_lblRight = MakeTextLabel(this, QRect(145, 35, 50, 26), Qt::AlignRight | Qt::AlignVCenter);
    m_lblRight->setText(tr("Right"));
    m_lblRight->hide();

    m_comboMediaType = MakeCombo(this, QRect(140, 5, 125, 20));
    m_comboVideoFormat = MakeCombo(this, QRect(140, 30, 125, 20));
    // The channel combos sit on the same two lines as the video combos but start further right.
    m_comboLeft = MakeCombo(this, QRect(200, 5, 64, 20));
    m_comboRight = MakeCombo(this, QRect(200, 30, 64, 20));

    // activated only: the fills below must not read as the user's choice.
    connect(m_comboVideoFormat, &QComboBox::activated, this, &DeviceConfInputItemWidget::comboVideoFormatChanged);
    connect(m_comboMediaType, &QComboBox::activated, this, &DeviceConfInputItemWidget::comboMediaTypeChanged);
    connect(m_comboLeft, &QComboBox::activated, this, &DeviceConfInputItemWidget::comboLeftChanged);
    connect(m_comboRight, &QComboBox::activated, this, &DeviceConfInputItemWidget::comboRightChanged);
}

DeviceConfInputItemWidget::~DeviceConfInputItemWidget() = default;

void DeviceConfInputItemWidget::LoadInputImages()
{
    if (g_inputImagesLoaded)
        return;
    g_inputImages[SDI_IMAGE] = QImage(QStringLiteral(":/res/transp/DeviceConfigWnd/sdi_input.png"));
    g_inputImages[HDMI_IMAGE] = QImage(QStringLiteral(":/res/transp/DeviceConfigWnd/hdmi_input.png"));
    g_inputImages[SVIDEO_IMAGE] = QImage(QStringLiteral(":/res/transp/DeviceConfigWnd/svideo_input.png"));
    g_inputImages[ANALOG_AUDIO_IMAGE] = QImage(QStringLiteral(":/res/transp/DeviceConfigWnd/analog_audio_input.png"));
    g_inputImagesLoaded = true;
}

// HDMI and DVI share one icon, S-Video and DV another, and every other video kind falls to the SDI
// icon.
QImage DeviceConfInputItemWidget::GetInputImage(SVideoInputInfo::EType type)
{
    LoadInputImages();
    switch (type) {
    case SVideoInputInfo::HDMI:
    case SVideoInputInfo::DVI:
        return g_inputImages[HDMI_IMAGE];
    case SVideoInputInfo::SVIDEO:
    case SVideoInputInfo::DV:
        return g_inputImages[SVIDEO_IMAGE];
    default:
        return g_inputImages[SDI_IMAGE];
    }
}

// Embedded, SDI and AES/EBU audio share the SDI icon, HDMI audio takes the HDMI one, and any other
// kind falls to the analog-audio icon.
QImage DeviceConfInputItemWidget::GetInputImage(SAudioInputInfo::EType type)
{
    LoadInputImages();
    switch (type) {
    case SAudioInputInfo::EMBEDDED:
    case SAudioInputInfo::SDI:
    case SAudioInputInfo::AES_EBU:
        return g_inputImages[SDI_IMAGE];
    case SAudioInputInfo::HDMI:
        return g_inputImages[HDMI_IMAGE];
    default:
        return g_inputImages[ANALOG_AUDIO_IMAGE];
    }
}

void DeviceConfInputItemWidget::ShowInput(int64_t id, const QImage &icon, const std::string &name)
{
    m_inputId = id;
    m_lblName->setText(QString::fromUtf8(name.c_str()));
    m_lblIcon->setImage(icon);
    // Centres the icon vertically using the row's current height: in a 60-pixel row a 32-pixel
    // icon gets top (60 - 32) / 2 = 14. This depends on the constructor having set the background
    // first.
    m_lblIcon->setGeometry(10, (height() - icon.height()) / 2, icon.width(), icon.height());
}

void DeviceConfInputItemWidget::SetInputInfo(const SVideoInputInfo &input)
{
    ShowInput(input.m_id, GetInputImage(input.m_type), input.m_name);
    m_comboMediaType->show();
    m_comboVideoFormat->show();
}

void DeviceConfInputItemWidget::SetInputInfo(const SAudioInputInfo &input)
{
    ShowInput(input.m_id, GetInputImage(input.m_type), input.m_name);
    m_comboMediaType->hide();
    m_comboVideoFormat->hide();
    // Only these three kinds get channel combos; on any other audio row they stay hidden, so
    // GetAudioChannels returns false.
    const bool channels = input.m_type == SAudioInputInfo::EMBEDDED || input.m_type == SAudioInputInfo::SDI ||
                          input.m_type == SAudioInputInfo::HDMI;
    m_lblLeft->setVisible(channels);
    m_lblRight->setVisible(channels);
    m_comboLeft->setVisible(channels);
    m_comboRight->setVisible(channels);
}

void DeviceConfInputItemWidget::SelectItem(bool selected)
{
    m_selected = selected;
    // Swapping the image also resets the row's size from it, keeping its position.
    setBackgroundImage(selected ? kRowImageSelected : kRowImage);
    update();
}

void DeviceConfInputItemWidget::InitMediaTypes(const MediaTypeList &types, MediaTypePtr current)
{
    // Both video combos go to m_groups, which fills and tracks them; the later slots pass the
    // media type combo to it again.
    m_groups.Init(types, current, m_comboVideoFormat, m_comboMediaType);
}

void DeviceConfInputItemWidget::FillComboMediaType()
{
    m_groups.Fill(m_comboMediaType);
}

MediaTypePtr DeviceConfInputItemWidget::GetMediaType() const
{
    return m_groups.Chosen();
}

void DeviceConfInputItemWidget::InitAudioSettings(int count, int left, int right)
{
    m_comboLeft->clear();
    m_comboRight->clear();
    for (int i = 1; i <= count; ++i) {
        const QString entry = QString::number(i);
        m_comboLeft->addItem(entry);
        m_comboRight->addItem(entry);
    }
    // With fewer than two entries the fallback finds nothing: an empty choice.
    m_comboLeft->setCurrentIndex(left >= 1 && left <= count ? left - 1 : 0);
    m_comboRight->setCurrentIndex(right >= 1 && right <= count ? right - 1 : 1);
}

bool DeviceConfInputItemWidget::GetAudioChannels(int &left, int &right) const
{
    // isVisible() is false for every child of a row never shown yet.
    if (m_comboLeft->isHidden() || m_comboRight->isHidden())
        return false;
    const QString leftText = m_comboLeft->currentText();
    const QString rightText = m_comboRight->currentText();
    if (leftText.isEmpty() || rightText.isEmpty())
        return false;
    bool leftOk = false, rightOk = false;
    // The entries are the numbers written by InitAudioSettings, so the text converts back to the
    // 1-based channel.
    left = leftText.toInt(&leftOk);
    right = rightText.toInt(&rightOk);
    return leftOk && rightOk;
}

void DeviceConfInputItemWidget::setBackgroundImage(const std::string &path)
{
    m_background = QPixmap(QString::fromStdString(path));
    // Keeps the current x and y and takes the pixmap's width and height.
    setGeometry(x(), y(), m_background.width(), m_background.height());
}

void DeviceConfInputItemWidget::mousePressEvent(QMouseEvent *event)
{
    // A click on a row that is already selected does nothing, so it does not re-apply the same
    // input. Buttons other than the left one are ignored.
    if (event->button() != Qt::LeftButton || m_selected)
        return;
    SelectItem(true);
    emit checked(this);
}

void DeviceConfInputItemWidget::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        const QRect r = event->rect();
        // Draws only the damaged rectangle, with the same source and target rectangle, so the
        // pixmap is never scaled.
        painter.drawPixmap(r, m_background, r);
    }
    // The painter is closed in the block above before the base class paints.
    QWidget::paintEvent(event);
}

void DeviceConfInputItemWidget::comboVideoFormatChanged(int index)
{
    // The new group goes to m_groups before the signal, so the window's handler reads the updated
    // choice through GetMediaType. Index -1 still reaches m_groups but emits nothing.
    m_groups.SelectGroup(index, m_comboMediaType);
    if (index >= 0 && m_selected)
        emit checked(this);
}

void DeviceConfInputItemWidget::comboMediaTypeChanged(int index)
{
    // Choose reports whether the index produced a media type; only then does a selected row
    // re-emit.
    if (m_groups.Choose(index) && m_selected)
        emit checked(this);
}

void DeviceConfInputItemWidget::comboRightChanged(int index)
{
    // On an unselected row the pick is only kept in the combo; GetAudioChannels reads it when the
    // row is later selected.
    if (index >= 0 && m_selected)
        emit checked(this);
}

void DeviceConfInputItemWidget::comboLeftChanged(int index)
{
    if (index >= 0 && m_selected)
        emit checked(this);
}
