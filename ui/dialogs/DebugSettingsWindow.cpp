/*
 * Edits a fixed set of global settings through five line edits and four check boxes. The
 * constructor paints the labels and field frames into a background pixmap first, because the
 * window's geometry and the button row are both derived from that pixmap's size. The edits and
 * boxes are filled from the settings store as they are made. SAVE copies every control back into
 * the store. All three buttons close with result 0, so the caller cannot tell a save from a cancel
 * by the result.
 */
#include "ui/dialogs/DebugSettingsWindow.h"

#include "settings/GlobalSettings.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"
#include "settings/XmlValue.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Edit.h"
#include "toolkit/WindowImages.h"
#include "tools/Fonts.h"
#include "tools/TextStyle.h"

#include <QPaintEvent>
#include <QPainter>

#include <string>

namespace {

// The key's stored text; a missing key gets its default written first.
std::string LoadOrDefault(const char *key, const char *def)
{
    // The default is written to the store only when the key is absent, so it is visible to later
    // readers.
    auto global = GetSettings()->GetGlobal();
    std::string text;
    if (global->GetItemContent(text, key))
        return text;
    global->SetItemContent(key, def);
    return def;
}

int LoadInt(const char *key, const char *def)
{
    // A stored text that does not convert falls back to 0.
    return int(settings::XmlValue(LoadOrDefault(key, def)).ToInt(0));
}

bool LoadBool(const char *key)
{
    return settings::XmlValue(LoadOrDefault(key, "false")).ToBool(false);
}

// Empty or out-of-range texts read as 0.
std::string IntText(const QString &text)
{
    settings::XmlValue value;
    // Base 10 with no success flag: "12x", "" and anything outside the int range all become 0, and
    // leading zeros are dropped, so "007" is stored as 7.
    value.FromInt(text.toInt(nullptr, 10));
    return value.Text();
}

std::string BoolText(bool on)
{
    settings::XmlValue value;
    value.FromBool(on);
    return value.Text();
}

} // namespace

DebugSettingsWindow::DebugSettingsWindow(QWidget *parent)
    : CustomDialog(parent)
    , m_closeHandler(this, &DebugSettingsWindow::onbtnCloseOccured)
    , m_saveHandler(this, &DebugSettingsWindow::onbtnSaveOccured)
    , m_cancelHandler(this, &DebugSettingsWindow::onbtnCancelOccured)
{
    // Must come before setGeometry and CreateButtons, which both size and place things from
    // m_background.
    PaintFace();
    setWindowTitle(QStringLiteral("Tolvane Quillon - Debug Settings"));
    CreateEdits();
    CreateCheckBoxes();
    setWindowFlags(CustomDialog::WndFlags());
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(0, 0, m_background.width(), m_background.height());
    DesktopHandler::CreateInstance()->CenterWindowToMonitor(this, nullptr);
    CreateButtons();
}

DebugSettingsWindow::~DebugSettingsWindow()
{
    // Deleting each child explicitly removes it from the dialog before the base destructor runs,
    // so none is deleted twice.
    for (Edit *e : {m_editPrimaryPoint, m_editBackupPoint, m_editFrameLimit, m_editImageFolder, m_editDropCount})
        delete e;
    for (CheckBox *c : {m_chkCrashItem, m_chkRestart, m_chkStatistics, m_chkMixerDebug})
        delete c;
    for (Button *b : {m_btnClose, m_btnSave, m_btnCancel})
        delete b;
}

void DebugSettingsWindow::PaintFace()
{
    struct Text
    {
        const char *text;
        int x, y;
    };
    // Only the untranslated texts are stored here; tr is applied when painting, so the face
    // follows the current translator.
    static const Text kTexts[] = {
        {QT_TR_NOOP("Akamai settings:"), 32, 80}, {QT_TR_NOOP("Entry point"), 32, 100},
        {QT_TR_NOOP("Stream ID"), 32, 120},       {QT_TR_NOOP("User name"), 32, 140},
        {QT_TR_NOOP("Password"), 32, 160},        {QT_TR_NOOP("Random ID"), 32, 180},
        {QT_TR_NOOP("HTTP Host"), 32, 200},       {QT_TR_NOOP("Frame limit"), 230, 100},
        {QT_TR_NOOP("Image dump folder"), 230, 120}, {QT_TR_NOOP("Drop BM frames"), 230, 140},
    };
    // Each of the five edits is placed exactly on one of these frames, with the same 125 by 18
    // size.
    static const QPoint kFrames[] = {{100, 97},  {100, 117}, {100, 137}, {100, 157}, {100, 177}, {100, 197},
                                     {350, 97},  {350, 117}, {350, 137}};

    QImage face = PrepareWindowImage(512, 340, 45);
    {
        // The painter is scoped so it finishes drawing into the image before the image is turned
        // into a pixmap.
        QPainter p(&face);
        for (const Text &t : kTexts)
            p.drawImage(t.x, t.y, TextStyle::style_label_gray.GenerateTextImage(tr(t.text)));
        QImage frame(QStringLiteral(":/res/transp/preferences_wnd/hotkeys_edit.png"));
        for (const QPoint &at : kFrames)
            DrawImageScaled(p, frame, at.x(), at.y(), 125, 18);
    }
    m_background = QPixmap::fromImage(face);
}

void DebugSettingsWindow::CreateEdits()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(10);
    font.setWeight(Qt4FontWeight(75));
    const auto make = [this, &font](int x, int y, bool digits) {
        Edit *e = new Edit(this);
        e->setGeometry(x, y, 125, 18);
        e->setFont(font);
        e->setAlignment(Qt::AlignLeft);
        // Only the frame limit and the drop count accept digits.
        e->setOnlyDigital(digits);
        return e;
    };
    auto global = GetSettings()->GetGlobal();
    m_editPrimaryPoint = make(100, 97, false);
    m_editPrimaryPoint->setText(global->StaticPrimaryPoint());
    m_editBackupPoint = make(100, 117, false);
    m_editBackupPoint->setText(global->StaticBackupPoint());
    m_editFrameLimit = make(350, 97, true);
    m_editFrameLimit->setText(QString::number(LoadInt("encode_only_x_frames", "0")));
    m_editImageFolder = make(350, 117, false);
    m_editImageFolder->setText(QString::fromLatin1(LoadOrDefault("image_debug_folder", "")));
    m_editDropCount = make(350, 137, true);
    // With the key missing this shows 10, and that default is also written to the store.
    m_editDropCount->setText(QString::number(LoadInt("drop_first_bm_frames", "10")));
    // A loaded text longer than its field shows from its start (an address's
    // scheme and host), not its end where setText leaves the cursor.
    for (Edit *e : {m_editPrimaryPoint, m_editBackupPoint, m_editImageFolder})
        e->setCursorPosition(0);
}

void DebugSettingsWindow::CreateCheckBoxes()
{
    const auto make = [this](int x, int y, const char *caption, const char *key) {
        CheckBox *c = new CheckBox(this);
        const std::string f = ":/res/transp/button/check_box/";
        c->setImages(f + "check_box_C.png", f + "check_box_C_H.png", f + "check_box_C_D.png", f + "check_box_U.png",
                     f + "check_box_U_H.png", f + "check_box_U_D.png");
        c->move(x, y);
        c->setTextStyled(tr(caption), &TextStyle::style_check_box_gray);
        // A missing key reads as false and is stored as "false".
        c->setChecked(LoadBool(key));
        return c;
    };
    m_chkCrashItem = make(32, 220, QT_TR_NOOP("Show crash menu item"), "menucrashitem");
    m_chkRestart = make(32, 240, QT_TR_NOOP("Automatically restart on error"), "automatic_restart_on_error");
    m_chkStatistics = make(230, 220, QT_TR_NOOP("Show debug stat window"), "display_debug_stats");
    m_chkMixerDebug = make(230, 240, QT_TR_NOOP("Show mixer debug info"), "AudioMixerPreview");
}

void DebugSettingsWindow::CreateButtons()
{
    // 220 is two 100-pixel buttons and a 20-pixel gap. On a 512-pixel-wide face x is 146, so
    // CANCEL spans 146 to 245 and SAVE spans 266 to 365.
    const int x = (m_background.width() - 220) / 2;
    const int y = m_background.height() - 65;

    m_btnClose = new Button(this);
    m_btnClose->setImages(":/res/transp/close.png", ":/res/transp/close_h.png", ":/res/transp/close_p.png",
                          ":/res/transp/close_d.png");
    m_btnClose->move(buttonClosePos());
    m_btnClose->setPressedEvent(&m_closeHandler);

    const auto make = [this](int left, int top, const std::string &folder, const QString &caption,
                             const char *icon, HandledEvent *hook) {
        Button *b = new Button(this);
        b->setImages(folder + "normal.png", folder + "hight.png", folder + "pressed.png", folder + "disabled.png");
        b->setGeometry(left, top, 100, 26);
        b->setTextStyled(caption, &TextStyle::style_button_colored_11, &TextStyle::style_button_colored,
                         QString::fromLatin1(icon), QString::fromLatin1(icon));
        b->setPressedEvent(hook);
        return b;
    };
    m_btnSave = make(x + 120, y, ":/res/transp/button/button_green_20h/", tr("SAVE"),
                     ":/res/transp/Icon/mark_norm.png", &m_saveHandler);
    m_btnCancel = make(x, y, ":/res/transp/button/button_red_20h/", tr("CANCEL"), ":/res/transp/Icon/cross_norm.png",
                       &m_cancelHandler);
}

void DebugSettingsWindow::onbtnSaveOccured()
{
    auto global = GetSettings()->GetGlobal();
    // The two publishing points go through the store's own accessors rather than SetItemContent.
    global->StaticPrimaryPoint(m_editPrimaryPoint->text());
    global->StaticBackupPoint(m_editBackupPoint->text());
    // Digits-only fields can still be empty, and IntText turns an empty field into 0.
    global->SetItemContent("encode_only_x_frames", IntText(m_editFrameLimit->text()));
    global->SetItemContent("image_debug_folder", m_editImageFolder->text().toLatin1().toStdString());
    global->SetItemContent("drop_first_bm_frames", IntText(m_editDropCount->text()));
    global->SetItemContent("menucrashitem", BoolText(m_chkCrashItem->isChecked()));
    global->SetItemContent("automatic_restart_on_error", BoolText(m_chkRestart->isChecked()));
    global->SetItemContent("display_debug_stats", BoolText(m_chkStatistics->isChecked()));
    global->SetItemContent("AudioMixerPreview", BoolText(m_chkMixerDebug->isChecked()));
    // SAVE only sets the values in the store; nothing here saves the file.
    done(0);
}

void DebugSettingsWindow::onbtnCancelOccured()
{
    done(0);
}

void DebugSettingsWindow::onbtnCloseOccured()
{
    done(0);
}

QRect DebugSettingsWindow::captionRect() const
{
    return QRect(25, 0, width() - 50, 65);
}

QSize DebugSettingsWindow::sizeHint() const
{
    return m_background.size();
}

void DebugSettingsWindow::paintEvent(QPaintEvent *event)
{
    PaintWindowFace(this, event->rect(), m_background);
}
