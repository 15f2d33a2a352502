/*
 * Builds the Preferences dialog as a set of pages over one skinned face. The constructor copies
 * the face into six page backgrounds and renders each page's static captions, plates and units
 * into its copy. It then creates every control hidden and files each one into its page's list, or
 * into none. switchToPage hides the current list, records the new page and shows its list, and
 * showPage also points m_currentBackground at that page's picture. paintEvent draws that picture
 * and, on the DESKTOP page only, adds overlays that follow three check boxes.
 */
#include "ui/preferences/SettingsWindow.h"

#include "Control/SystemTime.h"
#include "core/GlobalCommander.h"
#include "settings/FrameRateStandart.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Edit.h"
#include "toolkit/EditHotKey.h"
#include "toolkit/Label.h"
#include "toolkit/Slider.h"
#include "toolkit/StyledComboBox.h"
#include "toolkit/WindowImages.h"
#include "tools/Fonts.h"
#include "tools/TextStyle.h"

#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QValidator>

namespace {

// Window size in pixels, used for the face and to place the footer buttons from the right edge;
// DrawBackgroundLabels also scales its divider rule to kWidth - 54 = 512 pixels.
const int kWidth = 566;
const int kHeight = 447;

// Resource path under the Qt resource prefix, as std::string for the toolkit setters that take
// one; Res("close.png") gives ":/res/transp/close.png". ResQ below builds the same path as a
// QString for Qt calls.
std::string Res(const char *path)
{
    return std::string(":/res/transp/") + path;
}

QString ResQ(const char *path)
{
    return QStringLiteral(":/res/transp/") + QLatin1String(path);
}

// Edits and labels write in bold 10-pixel Arial.
QFont FieldFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(10);
    font.setWeight(Qt4FontWeight(75));
    return font;
}

// The validators read numbers as typed in any locale: a decimal point,
// no group separators, no exponent.
QLocale NumberLocale()
{
    QLocale c = QLocale::c();
    // OmitGroupSeparator keeps separators out of formatted numbers, and RejectGroupSeparator makes
    // parsing refuse them, so "1,000" fails while "1000" and "29.97" pass.
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

// Every control starts hidden. A null page leaves it in no list, so page switching never shows it.
void AddToPage(QWidget *control, std::vector<QWidget *> *page)
{
    control->hide();
    if (page)
        page->push_back(control);
}

// Draws one page's static content into its background.
class PageArt
{
public:
    // The painter stays open on the pixmap for this object's whole life and ends when it goes out
    // of scope. That is why DrawBackgroundLabels gives each page its own braced block: one painter
    // closes before the next page's opens.
    explicit PageArt(QPixmap &background) : m_painter(&background) {}

    // Top-left at (x, y); returns the caption's width.
    int text(const TextStyle &style, const QString &caption, int x, int y)
    {
        // The style renders the caption to an image, which is painted at its natural size. The
        // returned width lets a caller place something after the text, as the 3D page does for its
        // combo.
        const QImage image = style.GenerateTextImage(caption);
        m_painter.drawImage(QPoint(x, y), image);
        return image.width();
    }
    void textRight(const TextStyle &style, const QString &caption, int right, int y)
    {
        const QImage image = style.GenerateTextImage(caption);
        // Right-aligns on right: with right = 160 and a 60-pixel image, the text is drawn from x =
        // 100. This lines up the captions of a column against the controls that follow it.
        m_painter.drawImage(QPoint(right - image.width(), y), image);
    }
    // The first overload stretches the image to width x height through DrawImageScaled and takes a
    // non-const image. The second paints at natural size.
    void image(QImage &image, int x, int y, int width, int height) { DrawImageScaled(m_painter, image, x, y, width, height); }
    void image(const QImage &image, int x, int y) { m_painter.drawImage(QPoint(x, y), image); }

private:
    QPainter m_painter;
};

void DrawCentred(QPainter &p, const QPixmap &overlay, int cx, int cy)
{
    // Centres the overlay on (cx, cy) by offsetting half its size: a 48 x 48 pixmap centred on
    // (100, 100) is drawn from (76, 76).
    p.drawPixmap(QPoint(cx - overlay.width() / 2, cy - overlay.height() / 2), overlay);
}

} // namespace

SettingsWindow::SettingsWindow(QWidget *parent) : CustomDialog(parent)
{
    // The validators are children of the window, so Qt deletes them with it. The frame rate
    // validator accepts 2.0 to 60.0 with at most two decimals, and StandardNotation refuses
    // exponent forms.
    m_frameRateValidator = new QDoubleValidator(2.0, 60.0, 2, this);
    m_frameRateValidator->setNotation(QDoubleValidator::StandardNotation);
    m_frameRateValidator->setLocale(NumberLocale());
    // Only the locale is set here; nothing in this file attaches this validator to a field.
    m_bitrateValidator = new QIntValidator(32, 10000, this);
    m_bitrateValidator->setLocale(NumberLocale());
    m_keyframeValidator = new QIntValidator(1, 300, this);
    m_keyframeValidator->setLocale(NumberLocale());
    // The group has to exist before CreateTabs, which adds each tab button to it.
    m_grpTabs = new GroupBox();

    // All six backgrounds start from one face, so each page draws its own art onto its own copy.
    // m_currentBackground points at page 1 while m_currentPage is still PAGE_NONE, so until
    // showPage runs, paintEvent draws page 1's picture with no controls shown.
    const QPixmap face = QPixmap::fromImage(PrepareWindowImage(kWidth, kHeight, 45));
    for (QPixmap &background : m_pageBackground)
        background = face;
    // Must come before the Create steps. buttonClosePos and buttonAboutPos read the page 1
    // background's width, and CreateComboBoxes places the 3D layout combo at the
    // m_3DLayoutCaptionWidth this call computes.
    DrawBackgroundLabels();
    m_currentBackground = &m_pageBackground[0];

    // Translucency must be asked for before the native window exists.
    setWindowFlags(WndFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    // The window takes the background's size, matching what sizeHint reports.
    setGeometry(0, 0, m_currentBackground->width(), m_currentBackground->height());
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(this, nullptr);

    CreateTabs();
    CreateLabels();
    CreateButtons();
    CreateEdits();
    CreateCheckBoxes();
    CreateSliders();
    CreateComboBoxes();

    // Loaded once here; paintEvent draws them over the DESKTOP preview.
    m_highlightOverlay = QPixmap::fromImage(QImage(ResQ("highlight_cursor.png")));
    m_cameraOverlay = QPixmap::fromImage(QImage(ResQ("preferences_wnd/highlight_cursor_cam.png")));
    m_cursorOverlay = QPixmap::fromImage(QImage(ResQ("cursor_main.png")));

    setWindowIconText(tr("Preferences"));
    setWindowTitle(tr("Preferences"));
    setWindowIcon(QIcon(ResQ("vex.png")));
    // Lets the window take keyboard focus by both Tab and click.
    setFocusPolicy(Qt::StrongFocus);
}

SettingsWindow::~SettingsWindow()
{
    // The group has no Qt parent; the controls and validators are children.
    delete m_grpTabs;
    m_grpTabs = nullptr;
}

std::vector<QWidget *> *SettingsWindow::pageList(ControlPage page)
{
    // Maps pages 1 to 6 onto indexes 0 to 5; PAGE_DESKTOP (4) gives m_pageControls[3]. PAGE_NONE
    // or any other value gives nullptr, which every caller treats as no page.
    if (page < PAGE_GENERAL || page > PAGE_3D_LIVE)
        return nullptr;
    return &m_pageControls[page - 1];
}

void SettingsWindow::switchToPage(ControlPage page)
{
    // On the first call m_currentPage is PAGE_NONE, so hidePage finds no list and does nothing.
    if (page == m_currentPage)
        return;
    // Hiding before showing keeps two pages' controls from being visible together. Several of them
    // share positions: the DESKTOP "Show mouse" box and the 3D enable box both sit at (42, 98).
    hidePage(m_currentPage);
    m_currentPage = page;
    showPage(page);
}

void SettingsWindow::showPage(ControlPage page)
{
    if (std::vector<QWidget *> *list = pageList(page)) {
        // The background switches only for a valid page. The update below repaints in every case.
        m_currentBackground = &m_pageBackground[page - 1];
        for (QWidget *control : *list)
            control->show();
    }
    update();
}

void SettingsWindow::hidePage(ControlPage page)
{
    if (std::vector<QWidget *> *list = pageList(page))
        for (QWidget *control : *list)
            control->hide();
}

QRect SettingsWindow::captionRect() const
{
    // The caption area is inset 25 pixels on each side and is 65 pixels tall, ending at the y
    // where CreateTabs places the tab row.
    return QRect(25, 0, width() - 50, 65);
}

QPoint SettingsWindow::buttonClosePos() const
{
    // Close sits 55 pixels left of the right edge and About 76, at the same height. Both buttons
    // are 18 pixels wide, so About ends 3 pixels before Close begins.
    return QPoint(m_pageBackground[0].width() - 55, 36);
}

QPoint SettingsWindow::buttonAboutPos() const
{
    return QPoint(m_pageBackground[0].width() - 76, 36);
}

QSize SettingsWindow::sizeHint() const
{
    // All six backgrounds come from one face, so the hint does not change when the page does.
    return m_currentBackground->size();
}

CheckBox *SettingsWindow::CreateGenericCheckBox(int x, int y, QString caption, std::vector<QWidget *> *page,
                                                const TextStyle *style)
{
    CheckBox *box = new CheckBox(this);
    box->setGeometry(x, y, 0, 0);
    box->setImages(Res("button/check_box/check_box_C.png"), Res("button/check_box/check_box_C_H.png"),
                   Res("button/check_box/check_box_C_D.png"), Res("button/check_box/check_box_U.png"),
                   Res("button/check_box/check_box_U_H.png"), Res("button/check_box/check_box_U_D.png"));
    box->setTextStyled(caption, style);
    AddToPage(box, page);
    return box;
}

// The caption uses the white 9-pixel style with a separate disabled style. The button is only
// moved, so its size stays whatever Button gives it.
Button *SettingsWindow::PushButton(int x, int y, const QString &caption, std::vector<QWidget *> *page)
{
    Button *b = new Button(this);
    b->setImages(Res("button/button.png"), Res("button/button_h.png"), Res("button/button_p.png"),
                 Res("button/button_d.png"));
    b->move(x, y);
    b->setTextStyled(caption, &TextStyle::style_button_white_9, &TextStyle::style_button_white_disable_9);
    AddToPage(b, page);
    return b;
}

QComboBox *SettingsWindow::Combo(const QRect &place, int maxVisible, std::vector<QWidget *> *page)
{
    // Made with false. The editable frame rate combo in CreateComboBoxes is made with true and
    // then uses lineEdit(). A maxVisible of zero or less keeps Qt's default popup length.
    QComboBox *combo = ComboBoxCreateWithStyle(this, false);
    combo->setGeometry(place);
    if (maxVisible > 0)
        combo->setMaxVisibleItems(maxVisible);
    AddToPage(combo, page);
    return combo;
}

void SettingsWindow::CreateTabs()
{
    struct Tab
    {
        EmbeddedButton **button;
        QString caption;
    };
    // Five tabs only, so m_btnTab3DLive stays null and no tab reaches PAGE_3D_LIVE.
    const Tab tabs[] = {{&m_btnTabGeneral, tr("TOLVANE")},
                        {&m_btnTabVideo, tr("VIDEO")},
                        {&m_btnTabAudio, tr("AUDIO")},
                        {&m_btnTabDesktop, tr("DESKTOP")},
                        {&m_btnTabHotkeys, tr("HOTKEYS")}};
    // Tabs run left to right from x = 28 at y = 65, each starting where the last one ends. With
    // the 85-pixel width given, they start at 28, 113, 198, 283 and 368.
    int x = 28;
    for (const Tab &t : tabs) {
        EmbeddedButton *b = new EmbeddedButton(this);
        b->setImages(Res("button/TabCommon/common_tab.png"), Res("button/TabCommon/common_tab_h.png"),
                     Res("button/TabCommon/common_tab_p.png"), Res("button/TabCommon/common_tab_d.png"));
        b->setGeometry(x, 65, 85, 25);
        b->setEmbeddedTextStyled(t.caption, &TextStyle::style_tab_white_11, 0xFFAAAAAA, 0xFFAAAAAA, 0xFFFFFFFF,
                                 0xFF444444);
        m_grpTabs->addButton(b);
        *t.button = b;
        x += b->width();
    }
}

void SettingsWindow::CreateLabels()
{
    struct Row
    {
        Label **label;
        QString text;
        QRgb colour;
        QRect place; // an empty size: sized to the text
        int page;
    };
    const Row rows[] = {
        {&m_labelH264Advanced, QStringLiteral("H.264 Advanced"), 0xCCCCCC, {166, 141, 100, 25}, PAGE_VIDEO},
        {&m_labelBackgroundFile, tr("default"), 0xFFFFFF, {120, 264, 140, 14}, PAGE_DESKTOP},
        {&m_label3DHelp, tr("Find out more about how to stream in 3D with Tolvane"), 0xCCCCCC, {42, 120, 0, 0},
         PAGE_3D_LIVE},
    };
    for (const Row &r : rows) {
        Label *label = new Label(this);
        label->setFont(FieldFont());
        label->setTextColor(QColor::fromRgb(r.colour));
        label->setText(r.text);
        label->setGeometry(r.place);
        // The 3D help row gives a 0 x 0 rectangle, so adjustSize fits that label to its text. The
        // other two keep their fixed boxes.
        if (r.place.isEmpty())
            label->adjustSize();
        AddToPage(label, pageList(ControlPage(r.page)));
        *r.label = label;
    }
}

void SettingsWindow::CreateButtons()
{
    const struct
    {
        Button **button;
        const char *normal, *hover, *pressed, *disabled;
        QPoint pos;
        QString tip;
    } captionButtons[] = {
        {&m_btnClose, "close.png", "close_h.png", "close_p.png", "close_d.png", buttonClosePos(), QString()},
        {&m_btnAbout, "button/About/about_btn.png", "button/About/about_btn_h.png", "button/About/about_btn_p.png",
         "button/About/about_btn.png", buttonAboutPos(), tr("Show About window")},
    };
    // Caption buttons, like the footer buttons and tabs, go into no page list, so page switching
    // never hides them.
    for (const auto &c : captionButtons) {
        Button *b = new Button(this);
        // The About entry reuses its normal image as its disabled image.
        b->setImages(Res(c.normal), Res(c.hover), Res(c.pressed), Res(c.disabled));
        b->setGeometry(c.pos.x(), c.pos.y(), 18, 19);
        b->setToolTip(c.tip);
        *c.button = b;
    }

    const struct
    {
        Button **button;
        const char *set;
        QString caption;
        int x;
        const char *icon;
    } footer[] = {
        {&m_btnSave, "button/button_green_20h/", tr("SAVE"), kWidth - 136, "Icon/mark_norm.png"},
        {&m_btnCancel, "button/button_red_20h/", tr("CANCEL"), kWidth - 242, "Icon/cross_norm.png"},
    };
    for (const auto &f : footer) {
        const std::string set = Res(f.set);
        Button *b = new Button(this);
        // The four state images are file names appended to the set's folder path.
        b->setImages(set + "normal.png", set + "hight.png", set + "pressed.png", set + "disabled.png");
        b->setGeometry(f.x, 383, 100, 26);
        b->setTextStyled(f.caption, &TextStyle::style_button_colored_11, &TextStyle::style_button_colored, ResQ(f.icon),
                         QString());
        *f.button = b;
    }

    // Buttons of a size of their own: stretched first, then captioned (a
    // new size reloads the plain images).
    auto sized = [](Button *b, QSize size, const QString &caption) {
        b->setGeometry(b->x(), b->y(), size.width(), size.height());
        b->setTextStyled(caption, &TextStyle::style_button_white_9, &TextStyle::style_button_white_disable_9);
    };
    std::vector<QWidget *> *video = pageList(PAGE_VIDEO);
    m_btnVideoSettings = PushButton(297, 107, tr("Settings"), video);
    // Cropping starts 10 pixels after Settings ends (297 + w + 10), and Inputs starts 75 pixels
    // right of Cropping. Both take Settings' size, so all three buttons match.
    const QSize settings = m_btnVideoSettings->size();
    // Created with no caption, then stretched and captioned through sized.
    m_btnVideoCropping = PushButton(307 + settings.width(), 107, QString(), video);
    sized(m_btnVideoCropping, settings, tr("Cropping"));
    m_btnVideoInputs = PushButton(382 + settings.width(), 107, QString(), video);
    sized(m_btnVideoInputs, settings, tr("Inputs..."));

    m_btnCopySource = PushButton(375, 168, QString(), video);
    sized(m_btnCopySource, QSize(114, 20), tr("COPY SOURCE SIZE"));
    m_btnSaveLogs = PushButton(298, 350, QString(), video);
    // Save Logs copies COPY SOURCE SIZE's 114 x 20.
    sized(m_btnSaveLogs, m_btnCopySource->size(), tr("Save Logs"));

    std::vector<QWidget *> *desktop = pageList(PAGE_DESKTOP);
    m_btnChooseRecordingLocation = PushButton(154, 236, QString(), desktop);
    sized(m_btnChooseRecordingLocation, QSize(113, 20), tr("Choose Location"));
    m_btnLoadBackground = PushButton(250, 264, tr("Load"), desktop);
    // Each button on this row starts 10 pixels after the previous one ends: Load at 250, Remove at
    // 250 + Load's width + 10, and Clear cache 10 pixels after Remove.
    m_btnRemoveBackground = PushButton(260 + m_btnLoadBackground->width(), 264, tr("Remove"), desktop);
    m_btnClearCache =
        PushButton(270 + m_btnLoadBackground->width() + m_btnRemoveBackground->width(), 264, QString(), desktop);
    // Clear cache keeps the height PushButton gave it and is widened to 80.
    sized(m_btnClearCache, QSize(80, m_btnClearCache->height()), tr("Clear cache"));

    m_btnAudioMixerSpawner = new Button(this);
    m_btnAudioMixerSpawner->setImages(Res("recording_ctls/btn_audio.png"), Res("recording_ctls/btn_audio_hi.png"),
                                      Res("recording_ctls/btn_audio_p.png"), Res("recording_ctls/btn_audio.png"));
    // Takes its height from the Remove button, so that button must already exist.
    m_btnAudioMixerSpawner->setGeometry(66, 246, 24, m_btnRemoveBackground->height());
    m_btnAudioMixerSpawner->setToolTip(tr("A click on it will open the mixer (before broadcasting)"));
    AddToPage(m_btnAudioMixerSpawner, pageList(PAGE_AUDIO));
}

void SettingsWindow::CreateEdits()
{
    const QFont font = FieldFont();
    std::vector<QWidget *> *video = pageList(PAGE_VIDEO);
    std::vector<QWidget *> *desktop = pageList(PAGE_DESKTOP);

    // Digits-only fields with centred text.
    const struct
    {
        Edit **edit;
        QRect place;
        std::vector<QWidget *> *page;
        // Only the meter calibration field accepts a minus sign, and it belongs to no page.
        bool minus;
    } digits[] = {
        {&m_editOutputX, {168, 171, 28, 15}, video, false},
        {&m_editOutputY, {240, 171, 28, 15}, video, false},
        {&m_editHighlightMouse, {151, 143, 31, 15}, desktop, false},
        {&m_editRestartStreamInterval, {177, 343, 32, 16}, desktop, false},
        {&m_editMeterCalibration, {458, 145, 30, 16}, nullptr, true},
    };
    for (const auto &d : digits) {
        Edit *e = new Edit(this);
        e->setFont(font);
        e->setOnlyDigital(true);
        e->allowMinus(d.minus);
        e->setAlignment(Qt::AlignCenter);
        e->setGeometry(d.place);
        AddToPage(e, d.page);
        *d.edit = e;
    }

    const struct
    {
        QLineEdit **edit;
        QRect place;
        int maxLength;
        QValidator *validator;
    } plain[] = {
        {&m_editVideoTargetBitrate, {168, 256, 87, 15}, 5, nullptr}, // the controller sets its validator
        {&m_editKeyframeInterval, {168, 280, 120, 15}, 3, m_keyframeValidator},
    };
    for (const auto &p : plain) {
        QLineEdit *e = new QLineEdit(this);
        e->setStyleSheet(Edit::StyleSheet);
        e->setFont(font);
        // The lengths match the validators' upper bounds: 10000 has five digits and 300 has three.
        e->setMaxLength(p.maxLength);
        e->setAlignment(Qt::AlignLeft);
        // A null entry leaves the field without a validator.
        e->setValidator(p.validator);
        e->setGeometry(p.place);
        AddToPage(e, video);
        *p.edit = e;
    }

    // Rows 0 to 8 sit 24 pixels apart from y = 100, so row 8 is at 292. Row 0 is 18 tall and the
    // rest 17. Each field lies inside the plate DrawBackgroundLabels drew for its row: the plate
    // spans x 135 to 260 and the field 141 to 256.
    for (int row = 0; row < kHotKeyRows; ++row) {
        EditHotKey *e = new EditHotKey(this);
        e->setFont(font);
        e->setAlignment(Qt::AlignCenter);
        // The tenth field is centred on its plate and reaches up over the
        // bottom of the ninth.
        if (row == kHotKeyRows - 1)
            e->setGeometry(141, 304, 115, 41);
        else
            e->setGeometry(141, 100 + 24 * row, 115, row == 0 ? 18 : 17);
        AddToPage(e, pageList(PAGE_HOTKEYS));
        m_editHotKey[row] = e;
    }
}

void SettingsWindow::CreateCheckBoxes()
{
    const TextStyle *gray = &TextStyle::style_check_box_gray;
    std::vector<QWidget *> *video = pageList(PAGE_VIDEO);
    std::vector<QWidget *> *desktop = pageList(PAGE_DESKTOP);

    // The only control on the first page, and the only box here in the white style.
    m_checkRemoveDelay = CreateGenericCheckBox(169, 99, tr("Remove delay from stream"), pageList(PAGE_GENERAL),
                                               &TextStyle::style_check_box_white);

    m_checkLockRatio = CreateGenericCheckBox(298, 170, tr("Lock Ratio"), video, gray);
    m_checkCropToMatch = CreateGenericCheckBox(298, 196, tr("Crop source to match"), video, gray);
    m_checkCropToMatch->setToolTip(tr("Auto crop source to match output aspect ratio"));
    m_checkDeviceRate = CreateGenericCheckBox(298, 232, tr("Device rate"), video, gray);
    m_checkColorCorrection = CreateGenericCheckBox(80, 338, tr("Show Color Correction window"), video, gray);

    m_checkShowMouse = CreateGenericCheckBox(42, 98, tr("Show mouse"), desktop, gray);
    m_checkShowPreview = CreateGenericCheckBox(42, 120, tr("Show preview"), desktop, gray);
    m_checkSeparateWindow = CreateGenericCheckBox(150, 120, tr("Separate window"), desktop, gray);
    m_checkHighlightMouse = CreateGenericCheckBox(42, 142, tr("Highlight mouse"), desktop, gray);
    m_checkMinimizeWindow = CreateGenericCheckBox(42, 164, tr("Minimize window when broadcasting"), desktop, gray);
    m_checkAlwaysOnTop = CreateGenericCheckBox(274, 164, tr("Always on top"), desktop, gray);
    m_checkNoQualitySuggestions =
        CreateGenericCheckBox(42, 186, tr("Don't show me any more quality suggestions"), desktop, gray);
    m_checkLanguage = CreateGenericCheckBox(42, 208, tr("Language"), desktop, gray);
    m_checkSaveVideoToFile = CreateGenericCheckBox(42, 236, tr("Save video to file"), desktop, gray);
    m_checkOnlyHighestQuality = CreateGenericCheckBox(274, 236, tr("Only record highest quality"), desktop, gray);
    m_checkSecondMonitor = CreateGenericCheckBox(42, 290, tr("Start capture 2nd monitor"), desktop, gray);
    m_checkRestartStream = CreateGenericCheckBox(42, 342, tr("Restart stream every"), desktop, gray);

    m_checkEnable3D =
        CreateGenericCheckBox(42, 98, tr("Enable 3D Live streaming using red/cyan glasses"), pageList(PAGE_3D_LIVE), gray);
    m_checkEnable3D->setToolTip(
        tr("This option converts your video input from side by side 3D to anaglyth 3D (red/cyan glasses)"));

    // These boxes go into no page list, so page switching never shows them. Their state can still
    // be set and read through the public pointers.
    m_checkAllowSpiking = CreateGenericCheckBox(298, 256, tr("Allow spiking"), nullptr, gray);
    m_checkAllowSpiking->setToolTip(tr("Higher quality but requires more bandwidth"));
    m_checkUseLogServer = CreateGenericCheckBox(168, 350, tr("Use log server"), nullptr, gray);
    m_checkMute = CreateGenericCheckBox(411, 101, tr("Mute"), nullptr, gray);
    m_checkScreenAudio = CreateGenericCheckBox(411, 123, tr("Screen Audio"), nullptr, gray);
    m_checkAutoMix = CreateGenericCheckBox(146, 145, tr("Auto mix"), nullptr, gray);
    // Translated in GlobalCommander's context rather than this class's.
    m_checkAutoMix->setToolTip(GlobalCommander::tr(
        "Mix will change according to broadcasting mode.||On Camera mode, broadcast Camera Audio only.||On all other "
        "modes, broadcast a 50:50 mix of Camera and Screen Audio sources."));
    m_checkSlowMode = CreateGenericCheckBox(146, 193, tr("Slow mode"), nullptr, gray);
    m_checkHardwareAcceleration = CreateGenericCheckBox(42, 164, tr("Use hardware acceleration"), nullptr, gray);
}

void SettingsWindow::CreateSliders()
{
    const struct
    {
        Slider **slider;
        int y;
    } sliders[] = {{&m_sliderCameraAudio, 99}, {&m_sliderScreenAudio, 121}};
    for (const auto &s : sliders) {
        Slider *slider = new Slider(Qt::Horizontal, this);
        slider->setBackgroundImage(ResQ("slider/bk.png"));
        slider->setCarriageImage(ResQ("slider/btn.png"), ResQ("slider/btn_p.png"), ResQ("slider/btn_h.png"),
                                 ResQ("slider/btn_d.png"));
        // 1024 steps, 0 to 1023. Given no size and no page, so the sliders stay hidden.
        slider->setRange(0, 1023);
        slider->setGeometry(276, s.y, 0, 0);
        AddToPage(slider, nullptr);
        *s.slider = slider;
    }
}

void SettingsWindow::CreateComboBoxes()
{
    std::vector<QWidget *> *video = pageList(PAGE_VIDEO);
    std::vector<QWidget *> *audio = pageList(PAGE_AUDIO);
    std::vector<QWidget *> *desktop = pageList(PAGE_DESKTOP);

    m_comboVideoSource = Combo({166, 107, 125, 20}, 16, video);
    m_comboVideoSource->setToolTip(tr("Video source device"));

    // Each aspect entry carries item data alongside its text, 0 for Automatic.
    m_comboInputAspect = Combo({375, 144, 112, 20}, 0, video);
    m_comboInputAspect->addItem(tr("Automatic"), 0);
    m_comboInputAspect->addItem(QStringLiteral("4/3"), 403);
    m_comboInputAspect->addItem(QStringLiteral("16/9"), 1609);

    m_comboAspectRatio = Combo({166, 194, 125, 20}, 0, video);

    // Built directly rather than through Combo because it is editable and its line edit needs a
    // length limit and validator before it is filed. The limit of 5 fits the longest preset,
    // "59.94".
    m_comboVideoTargetFrameRate = ComboBoxCreateWithStyle(this, true);
    m_comboVideoTargetFrameRate->setGeometry(166, 229, 97, 20);
    for (const char *rate : {"60", "59.94", "50", "30", "29.97", "25"})
        m_comboVideoTargetFrameRate->addItem(QString::fromLatin1(rate));
    m_comboVideoTargetFrameRate->lineEdit()->setMaxLength(5);
    m_comboVideoTargetFrameRate->lineEdit()->setValidator(m_frameRateValidator);
    AddToPage(m_comboVideoTargetFrameRate, video);

    m_comboAudioTargetBitrate = Combo({166, 121, 100, 20}, 16, audio);
    m_comboAudioSamplingRate = Combo({166, 145, 100, 20}, 16, audio);
    m_comboAudioChannels = Combo({166, 169, 100, 20}, 16, audio);

    m_comboLanguage = Combo({140, 208, 125, 20}, 16, desktop);
    // One entry per row of g_language_list, showing each row's first member.
    for (int i = 0; i < g_language_list_size; ++i)
        m_comboLanguage->addItem(g_language_list[i].first);
    m_comboRenderMethod = Combo({405, 342, 90, 20}, 16, desktop);

    // The x comes from the 3D caption's rendered width plus 50, measured in DrawBackgroundLabels;
    // a 180-pixel caption puts the combo at 230. adjustSize runs after the four items are in, so
    // it can size the box to them.
    m_combo3DLayout = Combo({m_3DLayoutCaptionWidth, 139, 125, 20}, 4, pageList(PAGE_3D_LIVE));
    m_combo3DLayout->addItem(tr("Left and right"), 1);
    m_combo3DLayout->addItem(tr("Top and bottom"), 2);
    m_combo3DLayout->addItem(tr("Right and left"), 3);
    m_combo3DLayout->addItem(tr("Bottom and top"), 4);
    m_combo3DLayout->adjustSize();

    m_comboDeinterlacing = Combo({166, 302, 125, 20}, 16, nullptr);
}

void SettingsWindow::DrawBackgroundLabels()
{
    const TextStyle &gray = TextStyle::style_label_gray;
    const TextStyle &white = TextStyle::style_label_white;
    // Kept non-const because the scaling overload of PageArt::image takes a non-const image.
    QImage plate(ResQ("preferences_wnd/hotkeys_edit.png"));
    QImage unitBox(ResQ("preferences_wnd/edit_black.png"));
    // The rule is 512 pixels wide and drawn from x = 27, so it ends 27 pixels short of the right
    // edge.
    const QImage line = QImage(ResQ("preferences_wnd/line_bg.png")).scaled(kWidth - 54, 1, Qt::IgnoreAspectRatio);

    {
        PageArt art(m_pageBackground[PAGE_GENERAL - 1]);
        art.textRight(gray, tr("Enable anti-lag"), 160, 101);
    }
    {
        PageArt art(m_pageBackground[PAGE_VIDEO - 1]);
        const std::pair<QString, int> captions[] = {
            {tr("Source"), 111},           {tr("Encoder"), 148},        {tr("Output Resolution"), 173},
            {tr("Output Aspect Ratio"), 198}, {tr("Target frame rate"), 234}, {tr("Target bitrate"), 258},
            {tr("Keyframe intervals"), 282},
        };
        // Captions are right-aligned at x 160; the controls they name start at about 166.
        for (const auto &[caption, y] : captions)
            art.textRight(gray, caption, 160, y);
        art.text(gray, tr("Input is:"), 300, 148);
        art.image(line, 27, 135);
        art.image(line, 27, 222);
        // Plates go under the edits. The X plate at (166, 169, 31 x 18) holds the 28 x 15 edit at
        // (168, 171), 2 pixels in. The unit boxes that follow start where the plates end (166 + 31
        // = 197), and their "px" text sits 5 pixels inside them.
        for (const QRect &r : {QRect(166, 169, 31, 18), QRect(238, 169, 31, 18), QRect(166, 254, 90, 18),
                               QRect(166, 278, 125, 18)})
            art.image(plate, r.x(), r.y(), r.width(), r.height());
        for (const QRect &r : {QRect(197, 169, 22, 18), QRect(269, 169, 22, 18), QRect(264, 230, 27, 18),
                               QRect(256, 254, 35, 18)})
            art.image(unitBox, r.x(), r.y(), r.width(), r.height());
        art.text(white, tr("px"), 202, 172);
        art.text(white, tr("px"), 274, 172);
        art.text(white, tr("fps"), 269, 233);
        art.text(white, tr("kbps"), 261, 258);
        // The "X" between the width and height fields.
        art.text(TextStyle::style_label_gray_11, QStringLiteral("X"), 225, 171);
    }
    {
        PageArt art(m_pageBackground[PAGE_AUDIO - 1]);
        art.textRight(gray, tr("Target bitrate"), 160, 124);
        art.textRight(gray, tr("Sampling rate"), 160, 148);
        art.textRight(gray, tr("Channels"), 160, 172);
        art.text(gray, tr("Open Audio Mixer"), 96, 250);
    }
    {
        const int W = m_pageBackground[PAGE_DESKTOP - 1].width();
        PageArt art(m_pageBackground[PAGE_DESKTOP - 1]);
        art.text(gray, tr("Background:"), 42, 266);
        art.textRight(gray, tr("Effect render method"), 400, 345);
        art.image(plate, 150, 141, 33, 18);
        art.image(plate, 177, 342, 33, 18);
        art.image(unitBox, 183, 141, 51, 18);
        art.image(unitBox, 210, 342, 51, 18);
        art.text(white, tr("px wide"), 188, 144);
        art.text(white, tr("hours"), 220, 346);
        // The preview area is placed from the page's right edge. "PREVIEW" is centred in 126
        // pixels starting at W - 166: a 46-pixel caption lands at W - 166 + 40.
        art.image(QImage(ResQ("preferences_wnd/bg_plate.png")), W - 168, 98);
        art.image(QImage(ResQ("preferences_wnd/highlight_cursor_bk.png")), W - 161, 105);
        const QImage preview = TextStyle::style_label_gray_11.GenerateTextImage(tr("PREVIEW"));
        art.image(preview, W - 166 + (126 - preview.width()) / 2, 204);
        // Checked once at construction. The background is rendered only once, so this caption
        // appears or not for the window's whole life.
        if (AeroSupport() && AeroCanBeDisabled())
            art.text(gray, tr("Switch to Basic scheme"), 42, 318);
    }
    {
        PageArt art(m_pageBackground[PAGE_HOTKEYS - 1]);
        // Scaled once and reused for all ten rows. Each row's name is right-aligned at x 128, 3
        // pixels lower than its plate.
        const QImage rowPlate = plate.scaled(125, 18, Qt::IgnoreAspectRatio);
        for (int k = 0; k < kHotKeyRows; ++k) {
            art.image(rowPlate, 135, 99 + 24 * k);
            art.textRight(gray, HotKeyRowName(k), 128, 102 + 24 * k);
        }
    }
    {
        PageArt art(m_pageBackground[PAGE_3D_LIVE - 1]);
        // The rendered width plus 50 becomes the x of the 3D layout combo.
        m_3DLayoutCaptionWidth = art.text(gray, tr("Left and right channel positions"), 42, 144) + 50;
    }
}

QString SettingsWindow::HotKeyRowName(int row)
{
    static const char *const names[kHotKeyRows] = {
        QT_TR_NOOP("Broadcast Start"), QT_TR_NOOP("Broadcast Stop"), QT_TR_NOOP("Zoom in"), QT_TR_NOOP("Zoom out"),
        QT_TR_NOOP("Camera"),          QT_TR_NOOP("3D mix"),         QT_TR_NOOP("2D mix"),  QT_TR_NOOP("Capture"),
        QT_TR_NOOP("Minimize"),        QT_TR_NOOP("Green Brackets")};
    // QT_TR_NOOP only marks the names for translation; tr translates them at call time. Rows
    // outside 0 to 9 give an empty string.
    return row >= 0 && row < kHotKeyRows ? tr(names[row]) : QString();
}

void SettingsWindow::mousePressEvent(QMouseEvent *event)
{
    CustomDialog::mousePressEvent(event);
}

void SettingsWindow::mouseMoveEvent(QMouseEvent *event)
{
    CustomDialog::mouseMoveEvent(event);
}

void SettingsWindow::paintEvent(QPaintEvent *event)
{
    const QRect request = event->rect();
    // The face and the overlays alike skip a 10 x 18 request.
    if (request.width() == 10 && request.height() == 18)
        return;
    PaintWindowFace(this, request, *m_currentBackground);
    // Overlays exist only on the DESKTOP page.
    if (m_currentPage != PAGE_DESKTOP)
        return;
    // Overlay centres are offsets from the page's right edge, the same edge the preview plate in
    // DrawBackgroundLabels is placed from. They are drawn highlight first, then cursor, then
    // camera, so later ones cover earlier ones.
    const int W = m_pageBackground[PAGE_DESKTOP - 1].width();
    QPainter p(this);
    if (m_checkHighlightMouse->isChecked())
        DrawCentred(p, m_highlightOverlay, W - 76, 140);
    if (m_checkShowMouse->isChecked())
        DrawCentred(p, m_cursorOverlay, W - 72, 149);
    if (m_checkShowPreview->isChecked())
        DrawCentred(p, m_cameraOverlay, W - 148, 187);
}

// Does not forward to CustomDialog, so move events stop here.
void SettingsWindow::moveEvent(QMoveEvent *)
{
}

void SettingsWindow::showEvent(QShowEvent *event)
{
    CustomDialog::showEvent(event);
}

void SettingsWindow::hideEvent(QHideEvent *event)
{
    CustomDialog::hideEvent(event);
}
