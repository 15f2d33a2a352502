/*
 * Builds the fixed-size, centred device configuration dialog from skin images: a background with
 * its texts painted in once, two scroll areas whose contents widgets hold the input rows, a
 * preview, two level meters and three buttons. SetCaptureDevice must come before any list update,
 * because it stores the manager and its configurator, which every Update method and checked
 * handler dereferences. Each Update clears its list and rebuilds one row per input the
 * configurator reports, marking the active one selected. When a row emits checked, the handler
 * stops monitoring, activates that input, applies the row's choices, restarts monitoring and
 * deselects the other rows of that list.
 */
#include "ui/sources/DeviceConfigWnd.h"

#include "Control/DebugLog.h"
#include "capture/CaptureDeviceInfo.h"
#include "capture/CaptureManager.h"
#include "toolkit/Button.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Label.h"
#include "toolkit/PreviewWindow.h"
#include "toolkit/ScrollBar.h"
#include "toolkit/UvMeter.h"
#include "toolkit/WindowImages.h"
#include "tools/Fonts.h"
#include "tools/TextStyle.h"
#include "ui/sources/DeviceConfInputItemWidget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollArea>

#include <string>

namespace {

// The window's fixed size, also used to centre it on the primary screen.
const int kWidth = 720;
const int kHeight = 624;
const char *const kListBackground = ":/res/transp/DeviceConfigWnd/scroll_area.png";
// Its rows are shown but cannot be changed.
const char *const kRecorderName = "H.264 Pro Recorder";

// Skin reads this window's folder, while MixerSkin takes the scroll bar images from the audio
// mixer's folder.
QString Skin(const char *name)
{
    return QStringLiteral(":/res/transp/DeviceConfigWnd/") + QLatin1String(name);
}

QString MixerSkin(const char *name)
{
    return QStringLiteral(":/res/transp/AudioMixWnd/") + QLatin1String(name);
}

// Same palette as the row labels, but aligned top-left and with the size chosen by the caller.
Label *MakeTextLabel(QWidget *window, const QRect &at, int pixelSize)
{
    Label *label = new Label(window);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setWeight(Qt4FontWeight(75));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    label->setPalette(palette);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(at);
    return label;
}

Label *MakeMeterFrame(QWidget *window, const QRect &at)
{
    Label *label = new Label(window);
    label->setPixmap(QPixmap(Skin("uv_bg.png")));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(at);
    return label;
}

// The colour and grey images are loaded here and handed to the meter.
UvMeter *MakeMeter(QWidget *window, const QRect &at)
{
    UvMeter *meter = new UvMeter(window);
    meter->SetStyle(UvMeter::UV_STYLE_VERTICAL);
    QImage colour(Skin("uvmeter_v_col.png"));
    QImage grey(Skin("uvmeter_v_gray.png"));
    meter->SetImageColor(colour);
    meter->SetImageGray(grey);
    meter->setGeometry(at);
    return meter;
}

// The folder comes from the colour name: "button_red_20h" gives
// ":/res/transp/button/button_red_20h/normal.png" and its three siblings.
Button *MakeColouredButton(QWidget *window, const char *colour, const QRect &at, const QString &caption,
                           const char *icon)
{
    const std::string folder = std::string(":/res/transp/button/") + colour + '/';
    Button *button = new Button(window);
    button->setImages(folder + "normal.png", folder + "hight.png", folder + "pressed.png", folder + "disabled.png");
    button->setGeometry(at.x(), at.y(), at.width(), at.height());
    button->setTextStyled(caption, &TextStyle::style_button_colored_11, &TextStyle::style_button_colored,
                          QLatin1String(icon), QString());
    return button;
}

} // namespace

DeviceConfScrollWidgetContents::DeviceConfScrollWidgetContents(QWidget *parent) : QWidget(parent)
{
    // Height 0 never triggers stretching, so the contents start at the image's own height.
    setBackgroundImage(QLatin1String(kListBackground), 0);
}

DeviceConfScrollWidgetContents::~DeviceConfScrollWidgetContents() = default;

void DeviceConfScrollWidgetContents::setBackgroundImage(QString path, int height)
{
    QImage image(path);
    // Only a shorter image is stretched; a taller one keeps its height, so the list never shrinks
    // below its background image.
    if (image.height() < height)
        image = resizeImageHeightByCropping(image, height);
    m_background = QPixmap::fromImage(image);
    // With widgetResizable off, the scroll area takes its scroll range from this size.
    setGeometry(QRect(pos(), m_background.size()));
}

void DeviceConfScrollWidgetContents::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // Only the damaged rectangle is drawn, without scaling.
    p.drawPixmap(event->rect(), m_background, event->rect());
}

DeviceConfigWnd::DeviceConfigWnd(QWidget *parent) : CustomDialog(parent)
{
    m_background.load(Skin("main_bg.png"));
    // The texts are painted into the pixmap once, so paintEvent only has to copy it.
    DrawBackgroundTexts();

    // Translucency must be asked for before the native window exists.
    setWindowFlags(WndFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_MouseTracking);
    setWindowTitle(QStringLiteral("Tolvane Quillon - Device Configuration"));
    // Centred once in the primary screen.
    const DesktopHandler::ScreenList screens = DesktopHandler::CurrentScreens();
    QRect desktop(0, 0, kWidth, kHeight);
    // When the primary index is invalid, the fallback rectangle is the window's own size at 0,0,
    // which places the window at the origin. On a 1920 x 1080 primary screen it goes to (600,
    // 228).
    if (screens.primary >= 0 && size_t(screens.primary) < screens.screens.size())
        desktop = screens.screens[size_t(screens.primary)].full;
    setGeometry(desktop.x() + (desktop.width() - kWidth) / 2, desktop.y() + (desktop.height() - kHeight) / 2, kWidth,
                kHeight);

    // SetCaptureDevice later replaces this text with the device's name.
    m_lblHeading = MakeTextLabel(this, QRect(40, 32, 400, 14), 14);
    m_lblHeading->setText(tr("CAPTURE DEVICE CONFIGURATION"));
    m_lblVideoInputName = MakeTextLabel(this, QRect(50, 94, 200, 14), 11);
    m_lblAudioInputName = MakeTextLabel(this, QRect(380, 94, 200, 14), 11);

    // Two 330-pixel lists side by side: video at x 29 and audio at x 360.
    m_videoScrollArea = CreateList(QRect(29, 183, 330, 366), m_videoContents);
    m_audioScrollArea = CreateList(QRect(360, 183, 330, 366), m_audioContents);

    CreateButtons();
    CreateMeters();

    m_preview = new PreviewWindow(this);
    // The 84 x 64 frame that SetPreviewAspect later narrows to the format's shape.
    m_preview->setGeometry(255, 72, 84, 64);
    m_preview->setOfflineMode(QImage(Skin("preview_frame.png")));
}

DeviceConfigWnd::~DeviceConfigWnd()
{
    // Deleting a child detaches it from its parent in Qt, so the dialog's own teardown does not
    // delete these a second time.
    delete m_lblUvBgLeft;
    delete m_lblUvBgRight;
    delete m_uvMeterLeft;
    delete m_uvMeterRight;
    // The rows go with their contents; the contents leave their areas first,
    // which would otherwise delete them a second time.
    m_videoItems.clear();
    m_audioItems.clear();
    m_videoScrollArea->takeWidget();
    m_audioScrollArea->takeWidget();
    delete m_videoContents;
    delete m_audioContents;
    delete m_videoScrollArea;
    delete m_audioScrollArea;
    // The shared handles are dropped after every widget that could call into them is gone.
    m_configurator.reset();
    m_captureManager.reset();
}

void DeviceConfigWnd::DrawBackgroundTexts()
{
    QPainter painter(&m_background);
    painter.drawImage(QPoint(50, 72), TextStyle::style_label_white_11.GenerateTextImage(tr("VIDEO INPUT PREVIEW")));
    painter.drawImage(QPoint(382, 72), TextStyle::style_label_white_11.GenerateTextImage(tr("AUDIO INPUT PREVIEW")));
    const QImage video = TextStyle::style_label_white_12sh.GenerateTextImage(tr("Select Video Input"));
    // Centres each caption over its list: x = (330 - w) / 2 + 30, so a 120-pixel text starts at
    // 135.
    painter.drawImage(QPoint((330 - video.width()) / 2 + 30, 160), video);
    const QImage audio = TextStyle::style_label_white_12sh.GenerateTextImage(tr("Select Audio Input"));
    painter.drawImage(QPoint((330 - audio.width()) / 2 + 360, 160), audio);
}

QScrollArea *DeviceConfigWnd::CreateList(const QRect &at, DeviceConfScrollWidgetContents *&contents)
{
    QScrollArea *area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("ScrollArea"));
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(false);
    area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    area->setFrameShape(QFrame::NoFrame);
    area->setAttribute(Qt::WA_NoSystemBackground);
    area->setAttribute(Qt::WA_TranslucentBackground);
    area->viewport()->setAutoFillBackground(false);

    // The skinned bar is as tall as the list and replaces the area's own bar.
    ScrollBar *bar = new ScrollBar(Qt::Vertical, area);
    bar->setTopLeftImage(MixerSkin("vscroll_up_n.png"), MixerSkin("vscroll_up_h.png"), MixerSkin("vscroll_up_p.png"),
                         MixerSkin("vscroll_up_d.png"));
    bar->setBottomRightImage(MixerSkin("vscroll_dwn_n.png"), MixerSkin("vscroll_dwn_h.png"),
                             MixerSkin("vscroll_dwn_p.png"), MixerSkin("vscroll_dwn_d.png"));
    bar->setCarriageImage(MixerSkin("vslider_n.png"), MixerSkin("vslider_h.png"), MixerSkin("vslider_p.png"),
                          MixerSkin("vslider_n.png"));
    bar->setBackgroundImage(Skin("vscroll_bg.png"));
    bar->setGeometry(0, 0, 15, at.height());
    bar->updateStyle();
    area->setVerticalScrollBar(bar);

    // The contents widget is created without a parent; setWidget below reparents it into the
    // area's viewport.
    contents = new DeviceConfScrollWidgetContents(nullptr);
    contents->setEnabled(true);
    contents->setAttribute(Qt::WA_TranslucentBackground);
    // This size holds only until ClearRows or AddRow sets the size from the background again.
    contents->setGeometry(0, 0, at.width(), at.height());
    area->setWidget(contents);
    area->setGeometry(at);
    return area;
}

void DeviceConfigWnd::CreateButtons()
{
    m_btnClose = new Button(this);
    m_btnClose->setImages(":/res/transp/close.png", ":/res/transp/close_h.png", ":/res/transp/close_p.png",
                          ":/res/transp/close_d.png");
    m_btnClose->move(buttonClosePos());
    m_btnCancel = MakeColouredButton(this, "button_red_20h", QRect(450, 560, 100, 26), tr("CANCEL"),
                                     ":/res/transp/Icon/cross_norm.png");
    m_btnFinish = MakeColouredButton(this, "button_green_20h", QRect(570, 560, 100, 26), tr("FINISH"),
                                     ":/res/transp/Icon/mark_norm.png");
}

void DeviceConfigWnd::CreateMeters()
{
    m_lblUvBgLeft = MakeMeterFrame(this, QRect(622, 70, 22, 65));
    m_lblUvBgRight = MakeMeterFrame(this, QRect(652, 70, 22, 65));
    m_uvMeterLeft = MakeMeter(this, QRect(625, 73, 22, 65));
    m_uvMeterRight = MakeMeter(this, QRect(655, 73, 22, 65));
}

void DeviceConfigWnd::SetCaptureDevice(std::shared_ptr<CaptureManager> manager)
{
    CaptureDeviceInfo info;
    // The device information is read before the manager is moved into the member.
    manager->GetSelectedDevice(info);
    m_captureManager = std::move(manager);
    m_configurator = m_captureManager->GetDeviceConfigurator();
    m_lblHeading->setText(tr("%1 Configuration").arg(QString::fromStdString(info.m_name)));
    // Reset to 0 here; each Update method then sets either the found input's id or its own
    // fallback.
    m_activeVideoInputId = 0;
    m_activeAudioInputId = 0;
    UpdateVideoInputList();
    UpdateAudioInputList();
}

bool DeviceConfigWnd::RowsLocked()
{
    // Rows are locked when the configurator's name equals kRecorderName.
    return m_configurator->GetName() == kRecorderName;
}

void DeviceConfigWnd::UpdateVideoInputList()
{
    ClearVideoInputList();
    // Stays -1 when the active input is negative or none of the reported inputs has its id.
    m_activeVideoInputId = -1;
    // No input of an earlier device stays named.
    m_lblVideoInputName->clear();
    const long long active = m_configurator->GetActiveVideoInput();
    // A negative active input leaves the list empty and the name label cleared.
    if (active < 0)
        return;
    std::vector<SVideoInputInfo> inputs;
    m_configurator->GetVideoInputs(inputs);
    const bool locked = RowsLocked();
    for (const SVideoInputInfo &input : inputs) {
        MediaTypeList formats;
        // Every input gets its own formats, so a row that is not active can still be picked with a
        // format.
        m_configurator->GetVideoInputMediaTypes(input.m_id, formats);
        MediaTypePtr current;
        DeviceConfInputItemWidget *row = nullptr;
        if (input.m_id == active) {
            m_activeVideoInputId = input.m_id;
            m_lblVideoInputName->setText(QString::fromStdString(input.m_name));
            // Only the active row is told the manager's current media type; the other rows get a
            // null one.
            current = m_captureManager->GetMediaType();
            row = AddVideoInput(input, true);
        } else {
            row = AddVideoInput(input, false);
        }
        row->InitMediaTypes(formats, current);
        // A disabled widget receives no mouse presses or combo picks, so locked rows never emit
        // checked.
        row->setEnabled(!locked);
    }
}

void DeviceConfigWnd::UpdateAudioInputList()
{
    ClearAudioInputList();
    const long long active = m_configurator->GetActiveAudioInput();
    m_activeAudioInputId = -1;
    std::vector<SAudioInputInfo> inputs;
    m_configurator->GetAudioInputs(inputs);
    const bool locked = RowsLocked();
    for (const SAudioInputInfo &input : inputs) {
        DeviceConfInputItemWidget *row = nullptr;
        if (input.m_id == active) {
            m_activeAudioInputId = input.m_id;
            m_lblAudioInputName->setText(QString::fromStdString(input.m_name));
            row = AddAudioInput(input, true);
        } else {
            row = AddAudioInput(input, false);
        }
        int left = 0, right = 0;
        // Each row starts from the manager's current channel pair, offered as "1" to "16".
        m_captureManager->GetSDIChannels(left, right);
        row->InitAudioSettings(16, left, right);
        row->setEnabled(!locked);
    }
    // When no input matches the active id, the id falls back to 0 and the name shows "***".
    if (m_activeAudioInputId == -1) {
        DebugLog("DeviceConfigWnd::UpdateAudioInputList: *** GetActiveAudioInput is NUL ***");
        m_activeAudioInputId = 0;
        m_lblAudioInputName->setText(QStringLiteral("***"));
    }
}

void DeviceConfigWnd::ClearVideoInputList()
{
    ClearRows(m_videoItems, m_videoContents, m_nextVideoItemPos);
}

void DeviceConfigWnd::ClearAudioInputList()
{
    ClearRows(m_audioItems, m_audioContents, m_nextAudioItemPos);
}

void DeviceConfigWnd::ClearRows(std::vector<DeviceConfInputItemWidget *> &rows, DeviceConfScrollWidgetContents *contents,
                                int &nextPosition)
{
    // The rows are children of the contents, so deleting them here also removes them from it.
    for (DeviceConfInputItemWidget *row : rows)
        delete row;
    rows.clear();
    nextPosition = 0;
    // An emptied list does not keep the height of its former rows.
    contents->setBackgroundImage(QLatin1String(kListBackground), 0);
}

template <class Input>
DeviceConfInputItemWidget *DeviceConfigWnd::AddRow(const Input &input, bool selected,
                                                   DeviceConfScrollWidgetContents *contents, int &nextPosition,
                                                   std::vector<DeviceConfInputItemWidget *> &rows,
                                                   void (DeviceConfigWnd::*onChecked)(DeviceConfInputItemWidget *))
{
    auto *row = new DeviceConfInputItemWidget(contents);
    row->SetInputInfo(input);
    // SelectItem resets the row's size from its image, so the position is applied after it.
    row->SelectItem(selected);
    row->move(0, nextPosition);
    row->show();
    // Consecutive rows overlap by 2 pixels.
    nextPosition += row->height() - 2;
    // Grows the contents to cover every row, stretching the background when needed, so the scroll
    // range follows the list.
    contents->setBackgroundImage(QLatin1String(kListBackground), nextPosition);
    connect(row, &DeviceConfInputItemWidget::checked, this, onChecked);
    rows.push_back(row);
    return row;
}

DeviceConfInputItemWidget *DeviceConfigWnd::AddVideoInput(const SVideoInputInfo &input, bool selected)
{
    return AddRow(input, selected, m_videoContents, m_nextVideoItemPos, m_videoItems,
                  &DeviceConfigWnd::videoInputChecked);
}

DeviceConfInputItemWidget *DeviceConfigWnd::AddAudioInput(const SAudioInputInfo &input, bool selected)
{
    return AddRow(input, selected, m_audioContents, m_nextAudioItemPos, m_audioItems,
                  &DeviceConfigWnd::audioInputChecked);
}

void DeviceConfigWnd::videoInputChecked(DeviceConfInputItemWidget *item)
{
    m_captureManager->StopMonitoring();
    m_captureManager->RenderAudioToSpeakers(false);
    // On failure the row is unselected and the name cleared; monitoring is not restarted in this
    // case.
    if (!m_configurator->ActivateVideoInput(item->inputId())) {
        item->SelectItem(false);
        m_lblVideoInputName->setText(QString());
        return;
    }
    m_activeVideoInputId = item->inputId();
    // Monitoring restarts only when the row has a chosen media type; the row stays selected either
    // way.
    if (const MediaTypePtr format = item->GetMediaType()) {
        m_captureManager->SetMediaType(format);
        m_captureManager->RenderAudioToSpeakers(true);
        m_captureManager->EnableAudioGrabbing();
        m_captureManager->StartMonitoring();
    }
    m_lblVideoInputName->setText(item->nameLabel()->text());
    // The other rows are deselected only after a successful activation, so at most one row in the
    // list stays selected.
    for (DeviceConfInputItemWidget *row : m_videoItems)
        if (row != item && row->IsSelected())
            row->SelectItem(false);
}

void DeviceConfigWnd::audioInputChecked(DeviceConfInputItemWidget *item)
{
    m_captureManager->StopMonitoring();
    m_captureManager->RenderAudioToSpeakers(false);
    if (m_configurator->ActivateAudioInput(item->inputId())) {
        m_activeAudioInputId = item->inputId();
        m_captureManager->RenderAudioToSpeakers(true);
        m_captureManager->EnableAudioGrabbing();
        m_captureManager->StartMonitoring();
        int left = 0, right = 0;
        // A row without channel combos, or with an empty choice, passes channels 0 and 0.
        if (!item->GetAudioChannels(left, right))
            left = right = 0;
        m_captureManager->SetSDIChannels(left, right);
        m_lblAudioInputName->setText(item->nameLabel()->text());
        for (DeviceConfInputItemWidget *row : m_audioItems)
            if (row != item && row->IsSelected())
                row->SelectItem(false);
        return;
    }
    // The video goes on without the device's audio.
    m_captureManager->DisableAudioGrabbing();
    m_captureManager->RenderAudioToSpeakers(true);
    m_captureManager->StartMonitoring();
    item->SelectItem(false);
    m_lblAudioInputName->setText(QString());
}

void DeviceConfigWnd::SetPreviewAspect(int width, int height)
{
    if (width > height) {
        // Landscape: 1920 x 1080 gives h = 1080 * 84 / 1920 = 47 and top = 104 - 23 = 81, so rows
        // 81 to 127 are centred in the 72 to 135 frame.
        const int h = height * 84 / width;
        const int top = 104 - h / 2;
        m_preview->setGeometry(QRect(QPoint(255, top), QPoint(338, top + h - 1)));
    } else if (width < height) {
        // Portrait: 1080 x 1920 gives w = 1080 * 64 / 1920 = 36 and left = 297 - 18 = 279, so
        // columns 279 to 314.
        const int w = width * 64 / height;
        const int left = 297 - w / 2;
        m_preview->setGeometry(QRect(QPoint(left, 72), QPoint(left + w - 1, 135)));
    } else {
        // A square format, including 0 x 0, fills the whole frame.
        m_preview->setGeometry(255, 72, 84, 64);
    }
}

void DeviceConfigWnd::setImage(char *data, int width, int height, int bitsPerPixel, bool bottomUp, bool opaque,
                               int resizeFlags)
{
    // The raw buffer goes straight to the preview; this window keeps nothing from it.
    m_preview->setImage(data, width, height, bitsPerPixel, bottomUp, opaque, resizeFlags);
}

void DeviceConfigWnd::reject()
{
    done(RESULT_CANCEL);
}

QRect DeviceConfigWnd::captionRect() const
{
    // The top 60 pixels, less 25 on each side, form the caption rectangle reported to
    // CustomDialog.
    return QRect(25, 0, width() - 50, 60);
}

QSize DeviceConfigWnd::sizeHint() const
{
    // The skin background alone decides the preferred size.
    return m_background.size();
}

void DeviceConfigWnd::paintEvent(QPaintEvent *event)
{
    // PaintWindowFace receives the damaged rectangle and the prepared background.
    PaintWindowFace(this, event->rect(), m_background);
}
