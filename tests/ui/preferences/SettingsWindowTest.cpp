/*
 * Tests the preferences window through a fixture that builds one instance at a time and reads its
 * private members directly. Helper tables list which controls belong to the frame, to each of the
 * six pages, or to a set that is never shown. The tests check that every child widget appears in
 * exactly one of these lists, and that page switches show exactly one page's controls.
 * ExpectedBackground redraws each page background item by item so it can be compared with the
 * window's cached pixmaps pixel for pixel. Other tests check geometry, fonts, validators,
 * overlays, translation, hooks, dragging, and that using the window writes no settings file.
 */
#include "ui/preferences/SettingsWindow.h"

#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/DesktopHandler.h"
#include "toolkit/Edit.h"
#include "toolkit/EditHotKey.h"
#include "toolkit/HandledEvent.h"
#include "toolkit/Label.h"
#include "toolkit/Slider.h"
#include "toolkit/WindowImages.h"
#include "tools/TextStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTranslator>
#include <QValidator>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

using W = SettingsWindow;
// The window's full face rectangle. Tests use it as the expected window and background size, and
// as the paint request that covers the whole window.
const QRect kFace(0, 0, 566, 447);

// Loads a skin image from the Qt resource tree under the transparent-skin folder. A missing
// resource yields a null QImage, which the button test asserts against.
QImage Skin(const QString &name)
{
    return QImage(QStringLiteral(":/res/transp/") + name);
}

// A hook that only counts how often it fires, so a test can prove that no window hook was raised.
struct Counter : HandledEvent
{
    // Each call adds one, so a nonzero count means the window invoked this hook at least once.
    void occured() override { ++count; }
    int count = 0;
};

// Counts the paint events a widget receives.
struct PaintCounter : QObject
{
    // Returning false lets the paint event reach the widget unchanged; the filter only counts.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

// One item of a page background, as the window's layout gives it.
struct Art
{
    // Text is anchored at its left x; Right is right-aligned so that at.x() is its right edge;
    // Plate and Unit are stretched field plates of size at.size(); Line is a 512-pixel separator;
    // Picture draws the skin named in text at its natural size.
    enum Kind { Text, Right, Plate, Unit, Line, Picture } kind;
    // Used only by Text and Right items; null for every other kind.
    const TextStyle *style;
    QString text; // caption, or the picture's skin name
    QRect at;     // x (or right edge), y, and a plate's size
};

// Builds a left-anchored caption. Width and height stay zero because only the top-left position is
// used for text.
Art T(const TextStyle &s, const char *text, int x, int y) { return {Art::Text, &s, QString::fromLatin1(text), {x, y, 0, 0}}; }
// Builds a caption whose right edge sits at the given x, always in the gray label style, for
// column-aligned field labels.
Art R(const char *text, int right, int y)
{
    return {Art::Right, &TextStyle::style_label_gray, QString::fromLatin1(text), {right, y, 0, 0}};
}
// Plates use the hotkeys edit skin and units use the black edit skin; both are stretched to the
// full rectangle.
Art P(int x, int y, int w, int h) { return {Art::Plate, nullptr, {}, {x, y, w, h}}; }
Art U(int x, int y, int w, int h) { return {Art::Unit, nullptr, {}, {x, y, w, h}}; }

// The pages' backgrounds drawn from the layout tables, item by item.
QImage ExpectedBackground(int page)
{
    const TextStyle &gray = TextStyle::style_label_gray;
    const TextStyle &white = TextStyle::style_label_white;
    std::vector<Art> items;
    // Any page value outside the six cases leaves items empty, so the result is the bare face.
    switch (page) {
    case W::PAGE_GENERAL: items = {R("Enable anti-lag", 160, 101)}; break;
    case W::PAGE_VIDEO:
        // The two Line items at y 135 and 222 draw separators across the video page; the plates
        // and units behind the size, rate and bitrate fields pair with the white unit captions
        // drawn over them.
        items = {R("Source", 160, 111), R("Encoder", 160, 148), R("Output Resolution", 160, 173),
                 R("Output Aspect Ratio", 160, 198), R("Target frame rate", 160, 234), R("Target bitrate", 160, 258),
                 R("Keyframe intervals", 160, 282), T(gray, "Input is:", 300, 148),
                 {Art::Line, nullptr, {}, {27, 135, 0, 0}}, {Art::Line, nullptr, {}, {27, 222, 0, 0}},
                 P(166, 169, 31, 18), P(238, 169, 31, 18), P(166, 254, 90, 18), P(166, 278, 125, 18),
                 U(197, 169, 22, 18), U(269, 169, 22, 18), U(264, 230, 27, 18), U(256, 254, 35, 18),
                 T(white, "px", 202, 172), T(white, "px", 274, 172), T(white, "fps", 269, 233), T(white, "kbps", 261, 258),
                 T(TextStyle::style_label_gray_11, "X", 225, 171)};
        break;
    case W::PAGE_AUDIO:
        items = {R("Target bitrate", 160, 124), R("Sampling rate", 160, 148), R("Channels", 160, 172),
                 T(gray, "Open Audio Mixer", 96, 250)};
        break;
    case W::PAGE_DESKTOP: {
        // Centres PREVIEW in a 126-pixel column that starts at x 400. For a caption 50 pixels
        // wide, x = 400 + (126 - 50) / 2 = 438.
        const int w = TextStyle::style_label_gray_11.GenerateTextImage(QStringLiteral("PREVIEW")).width();
        // The background picture and its cursor frame are placed at fixed points; the overlay test
        // later paints the cursor images on top of these.
        items = {T(gray, "Background:", 42, 266),
                 R("Effect render method", 400, 345),
                 P(150, 141, 33, 18),
                 P(177, 342, 33, 18),
                 U(183, 141, 51, 18),
                 U(210, 342, 51, 18),
                 T(white, "px wide", 188, 144),
                 T(white, "hours", 220, 346),
                 {Art::Picture, nullptr, QStringLiteral("preferences_wnd/bg_plate.png"), {398, 98, 0, 0}},
                 {Art::Picture, nullptr, QStringLiteral("preferences_wnd/highlight_cursor_bk.png"), {405, 105, 0, 0}},
                 T(TextStyle::style_label_gray_11, "PREVIEW", 400 + (126 - w) / 2, 204)};
        break;
    }
    case W::PAGE_HOTKEYS: {
        // Ten captions, one per hot-key row, in the same order as the window's hot-key fields.
        const char *rows[] = {"Broadcast Start", "Broadcast Stop", "Zoom in", "Zoom out", "Camera",
                              "3D mix",          "2D mix",         "Capture", "Minimize", "Green Brackets"};
        // Row k puts its plate at y = 99 + 24k and its caption 3 pixels lower, right-aligned at x
        // 128. Row 9 gives a plate at y 315 and a caption at y 318.
        for (int k = 0; k < 10; ++k) {
            items.push_back(P(135, 99 + 24 * k, 125, 18));
            items.push_back(R(rows[k], 128, 102 + 24 * k));
        }
        break;
    }
    // The 3D page's caption is left-anchored; the window places its combo to the right of this
    // caption's measured width.
    case W::PAGE_3D_LIVE: items = {T(gray, "Left and right channel positions", 42, 144)}; break;
    default: break;
    }
    // Drawn onto a copy of one pixmap, as the window makes its backgrounds
    // (the copy's pixels blend with another rounding than the original's).
    const QPixmap face = QPixmap::fromImage(PrepareWindowImage(566, 447, 45));
    QPixmap img = face;
    QPainter p(&img);
    // Both plate skins are loaded once, outside the loop, and reused for every Plate and Unit
    // item.
    QImage plate = Skin(QStringLiteral("preferences_wnd/hotkeys_edit.png"));
    QImage unit = Skin(QStringLiteral("preferences_wnd/edit_black.png"));
    for (const Art &a : items) {
        switch (a.kind) {
        case Art::Text: p.drawImage(a.at.topLeft(), a.style->GenerateTextImage(a.text)); break;
        case Art::Right: {
            const QImage t = a.style->GenerateTextImage(a.text);
            // Subtracting the text width right-aligns the caption. A 40-pixel "Source" with right
            // edge 160 is drawn at x 120.
            p.drawImage(QPoint(a.at.x() - t.width(), a.at.y()), t);
            break;
        }
        case Art::Plate:
            // The expected image must be drawn exactly as the window draws it: hot-key plates go
            // through QImage::scaled, other plates through DrawImageScaled, and the two paths may
            // not produce identical pixels.
            if (page == W::PAGE_HOTKEYS) // one plate scaled once, drawn ten times
                p.drawImage(a.at.topLeft(), plate.scaled(a.at.size()));
            else
                DrawImageScaled(p, plate, a.at.x(), a.at.y(), a.at.width(), a.at.height());
            break;
        case Art::Unit: DrawImageScaled(p, unit, a.at.x(), a.at.y(), a.at.width(), a.at.height()); break;
        case Art::Line:
            // The separator skin is stretched to 512 by 1 each time, starting at the item's left
            // point.
            p.drawImage(a.at.topLeft(), Skin(QStringLiteral("preferences_wnd/line_bg.png")).scaled(512, 1));
            break;
        // For Picture items the text field holds the skin name, not a caption.
        case Art::Picture: p.drawImage(a.at.topLeft(), Skin(a.text)); break;
        }
    }
    // Painting is ended before the pixmap is read back, so every queued draw is in the image.
    p.end();
    // Tests convert the window's backgrounds the same way, so both sides of every comparison share
    // one pixel format.
    return img.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The fixture argument is passed to WindowFixture, which supplies helpers such as Painted and Shot
// and the settings members m_settings and m_dir.
class SettingsWindowTest : public WindowFixture
{
protected:
    SettingsWindowTest() : WindowFixture("preferences") {}

    // The window is destroyed before the base teardown runs, so it never outlives what the base
    // fixture cleans up.
    void TearDown() override
    {
        m_window.reset();
        WindowFixture::TearDown();
    }

    // Each call replaces, and so destroys, any earlier window. A returned reference is dead after
    // the next Make or m_window.reset(). A null parent makes the window top-level.
    W &Make()
    {
        m_window = std::make_unique<W>(nullptr);
        return *m_window;
    }

    std::unique_ptr<W> m_window;
};

// The nine controls visible on every page: five tabs, close, about, save and cancel.
std::vector<QWidget *> Frame(W &w)
{
    return {w.m_btnTabGeneral, w.m_btnTabVideo, w.m_btnTabAudio, w.m_btnTabDesktop, w.m_btnTabHotkeys,
            w.m_btnClose,      w.m_btnAbout,    w.m_btnSave,     w.m_btnCancel};
}

// Eleven controls the window creates and positions but never shows on any page.
std::vector<QWidget *> Hidden(W &w)
{
    return {w.m_checkAllowSpiking, w.m_comboDeinterlacing, w.m_checkUseLogServer, w.m_sliderCameraAudio,
            w.m_sliderScreenAudio, w.m_checkMute,          w.m_checkScreenAudio,  w.m_checkAutoMix,
            w.m_checkSlowMode,     w.m_checkHardwareAcceleration, w.m_editMeterCalibration};
}

// Each page's controls as the page tables list them.
std::vector<QWidget *> PageTable(W &w, int page)
{
    // Pages are numbered 1 to 6; any other value gives an empty list, matching the page tables'
    // range.
    switch (page) {
    case W::PAGE_GENERAL: return {w.m_checkRemoveDelay};
    case W::PAGE_VIDEO:
        return {w.m_comboVideoSource,   w.m_btnVideoSettings, w.m_btnVideoCropping, w.m_btnVideoInputs,
                w.m_labelH264Advanced,  w.m_comboInputAspect, w.m_editOutputX,      w.m_editOutputY,
                w.m_checkLockRatio,     w.m_btnCopySource,    w.m_comboAspectRatio, w.m_checkCropToMatch,
                w.m_comboVideoTargetFrameRate, w.m_checkDeviceRate, w.m_editVideoTargetBitrate,
                w.m_editKeyframeInterval, w.m_checkColorCorrection, w.m_btnSaveLogs};
    case W::PAGE_AUDIO:
        return {w.m_comboAudioTargetBitrate, w.m_comboAudioSamplingRate, w.m_comboAudioChannels, w.m_btnAudioMixerSpawner};
    case W::PAGE_DESKTOP:
        return {w.m_checkShowMouse,      w.m_checkShowPreview,       w.m_checkSeparateWindow,
                w.m_checkHighlightMouse, w.m_editHighlightMouse,     w.m_checkMinimizeWindow,
                w.m_checkAlwaysOnTop,    w.m_checkNoQualitySuggestions, w.m_checkLanguage,
                w.m_comboLanguage,       w.m_checkSaveVideoToFile,   w.m_btnChooseRecordingLocation,
                w.m_checkOnlyHighestQuality, w.m_labelBackgroundFile, w.m_btnLoadBackground,
                w.m_btnRemoveBackground, w.m_btnClearCache,          w.m_checkSecondMonitor,
                w.m_checkRestartStream,  w.m_editRestartStreamInterval, w.m_comboRenderMethod};
    // The hot-key page consists of the whole hot-key field array, in array order.
    case W::PAGE_HOTKEYS: return std::vector<QWidget *>(std::begin(w.m_editHotKey), std::end(w.m_editHotKey));
    case W::PAGE_3D_LIVE: return {w.m_checkEnable3D, w.m_label3DHelp, w.m_combo3DLayout};
    default: return {};
    }
}

// Gives an order-free comparison. Because a set collapses duplicates, callers check sizes
// separately to catch a control that is listed twice.
std::set<QWidget *> AsSet(const std::vector<QWidget *> &v)
{
    return std::set<QWidget *>(v.begin(), v.end());
}

// A translation catalogue built by lrelease from one message.
std::unique_ptr<QTranslator> Catalogue(const QTemporaryDir &dir, const char *context, const char *source,
                                       const char *translation)
{
    // Without the lrelease tool the helper returns null, and the calling test skips instead of
    // failing.
    const QString lrelease = QStringLiteral("/usr/lib/qt6/bin/lrelease");
    if (!QFile::exists(lrelease))
        return nullptr;
    // The source catalogue is written into the temporary directory, which is removed together with
    // the directory.
    QFile ts(dir.filePath(QStringLiteral("t.ts")));
    if (!ts.open(QIODevice::WriteOnly))
        return nullptr;
    // Builds a one-context, one-message TS document. The context must match the class name the
    // window translates under for the translation to apply.
    ts.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE TS><TS version=\"2.1\" language=\"en\">"
                            "<context><name>%1</name><message><source>%2</source><translation>%3</translation></message>"
                            "</context></TS>")
                 .arg(QLatin1String(context), QLatin1String(source), QLatin1String(translation))
                 .toUtf8());
    ts.close();
    const QString qm = dir.filePath(QStringLiteral("t.qm"));
    // QProcess::execute returns the tool's exit code, or a negative value if it could not start.
    // Any nonzero result ends the helper with null.
    if (QProcess::execute(lrelease, {ts.fileName(), QStringLiteral("-silent"), QStringLiteral("-qm"), qm}) != 0)
        return nullptr;
    auto translator = std::make_unique<QTranslator>();
    // If the compiled catalogue fails to load, the helper also returns null, so the caller's only
    // failure mode is the skip.
    if (!translator->load(qm))
        return nullptr;
    return translator;
}

} // namespace

// Checks the constructed, not yet shown window: title, flags, size, cached images, validators, and
// that every hook pointer starts null.
TEST_F(SettingsWindowTest, BuildsHiddenWithTitlesFlagsAndGeometry)
{
    W &w = Make();
    EXPECT_FALSE(w.isVisible()) << "the constructor does not show it";
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Preferences"));
    EXPECT_EQ(w.windowIconText(), QStringLiteral("Preferences"));
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(w.windowFlags(), CustomDialog::WndFlags());
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(w.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(w.devicePixelRatioF(), 1.0) << "pictures are compared pixel for pixel";
    EXPECT_EQ(w.size(), kFace.size());
    EXPECT_EQ(w.sizeHint(), kFace.size());
    EXPECT_EQ(w.captionRect(), QRect(25, 0, 516, 65));
    EXPECT_EQ(w.buttonClosePos(), QPoint(511, 36));
    EXPECT_EQ(w.buttonAboutPos(), QPoint(490, 36));
    // A new window has no page selected, but its background pointer already refers to the first
    // page's pixmap, so painting never reads a null background.
    EXPECT_EQ(w.m_currentPage, W::PAGE_NONE);
    EXPECT_EQ(w.m_currentBackground, &w.m_pageBackground[0]);
    EXPECT_EQ(w.m_btnTab3DLive, nullptr) << "no tab leads to the 3D live page";
    for (HandledEvent *hook : {w.m_mouseClickEvent, w.m_mouseMoveEvent, w.m_showEvent, w.m_hideEvent, w.m_webviewEvent,
                               w.m_activateEvent, w.m_deactivateEvent})
        EXPECT_EQ(hook, nullptr);

    // Centred in the work area.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Centring allows two pixels of slack in total, for rounding when the work area and window
    // sizes differ by an odd amount.
    EXPECT_LE((w.geometry().center() - work.center()).manhattanLength(), 2);

    // Page numbers 1 to 6 map to array indices 0 to 5 in m_pageBackground and m_pageControls.
    for (int page = 1; page <= 6; ++page)
        EXPECT_EQ(w.m_pageBackground[page - 1].size(), kFace.size()) << page;
    // These overlay sizes fix the offsets the overlay test uses to centre each image on its anchor
    // point.
    EXPECT_EQ(w.m_highlightOverlay.size(), QSize(48, 48));
    EXPECT_EQ(w.m_cursorOverlay.size(), QSize(32, 32));
    EXPECT_EQ(w.m_cameraOverlay.size(), QSize(21, 16));

    // The three validators: ranges, decimals, owner.
    EXPECT_EQ(w.m_frameRateValidator->bottom(), 2.0);
    EXPECT_EQ(w.m_frameRateValidator->top(), 60.0);
    EXPECT_EQ(w.m_frameRateValidator->decimals(), 2);
    EXPECT_EQ(w.m_bitrateValidator->bottom(), 32);
    EXPECT_EQ(w.m_bitrateValidator->top(), 10000);
    EXPECT_EQ(w.m_keyframeValidator->bottom(), 1);
    EXPECT_EQ(w.m_keyframeValidator->top(), 300);
    // Each validator is parented to the window, so Qt deletes it together with the window.
    for (QObject *v : {static_cast<QObject *>(w.m_frameRateValidator), static_cast<QObject *>(w.m_bitrateValidator),
                       static_cast<QObject *>(w.m_keyframeValidator)})
        EXPECT_EQ(v->parent(), &w);
    EXPECT_EQ(w.m_comboVideoTargetFrameRate->lineEdit()->validator(), w.m_frameRateValidator);
    EXPECT_EQ(w.m_editKeyframeInterval->validator(), w.m_keyframeValidator);
    EXPECT_EQ(w.m_editVideoTargetBitrate->validator(), nullptr) << "the controller attaches the bitrate validator";
}

// Counts every appearance of each control across the frame, the hidden set and the six page lists.
TEST_F(SettingsWindowTest, EveryControlBelongsToTheFrameOnePageOrTheHiddenSet)
{
    W &w = Make();
    std::map<QWidget *, int> owners;
    for (QWidget *c : Frame(w))
        ++owners[c];
    for (QWidget *c : Hidden(w))
        ++owners[c];
    for (int page = 1; page <= 6; ++page) {
        SCOPED_TRACE(page);
        // Set equality checks membership; the following size check catches a control listed twice
        // in one page.
        EXPECT_EQ(AsSet(w.m_pageControls[page - 1]), AsSet(PageTable(w, page)));
        EXPECT_EQ(w.m_pageControls[page - 1].size(), PageTable(w, page).size()) << "no control twice";
        for (QWidget *c : w.m_pageControls[page - 1])
            ++owners[c];
    }
    // Non-widget children, such as the validators, are skipped; only widgets must be placed.
    int children = 0;
    for (QObject *o : w.children()) {
        if (!o->isWidgetType())
            continue;
        ++children;
        SCOPED_TRACE(o->metaObject()->className());
        // operator[] inserts a zero for a child that no list names, so such a child fails here and
        // also enlarges owners.
        EXPECT_EQ(owners[static_cast<QWidget *>(o)], 1) << "in exactly one place";
    }
    // If a listed control is not a direct child, owners holds more entries than there are
    // children, and the sizes differ.
    EXPECT_EQ(size_t(children), owners.size()) << "every listed control is a child of the window";
    EXPECT_EQ(w.m_grpTabs->buttons(), (QList<QAbstractButton *>{w.m_btnTabGeneral, w.m_btnTabVideo, w.m_btnTabAudio,
                                                                w.m_btnTabDesktop, w.m_btnTabHotkeys}));
    EXPECT_TRUE(w.m_grpTabs->exclusive());
    // The tab group has no QObject parent, so it is not among the window's children counted above.
    EXPECT_EQ(w.m_grpTabs->parent(), nullptr);

    // Built hidden, except the frame.
    for (QWidget *c : Frame(w))
        EXPECT_FALSE(c->isHidden());
    // Every listed control outside the frame must start hidden; only page switching shows it.
    for (const auto &[c, n] : owners)
        if (std::find(Frame(w).begin(), Frame(w).end(), c) == Frame(w).end()) {
            EXPECT_TRUE(c->isHidden()) << c->metaObject()->className();
        }
}

// Walks a fixed sequence of page switches, checking the current page, the background pointer,
// whether a repaint happened, and which controls are visible.
TEST_F(SettingsWindowTest, VisibilityFollowsThePageOverEverySwitch)
{
    W &w = Make();
    // The window is shown and pending events are flushed before counting, so paints from the first
    // show do not count toward the first step.
    w.show();
    PaintCounter paints;
    w.installEventFilter(&paints);
    QCoreApplication::processEvents();

    struct Step
    {
        int page;
        int shownPage;  // whose controls are visible, 0 for none
        int background; // page whose background is painted
        bool repaints;
    };
    // Selecting the same page twice repaints only the first time. PAGE_NONE and out-of-range
    // values (7, 100, -1) show no controls and keep the last page's background. Each change of
    // value repaints, even from 7 to 100, while repeating 7 does not.
    const Step steps[] = {
        {W::PAGE_GENERAL, 1, 1, true}, {W::PAGE_GENERAL, 1, 1, false}, {W::PAGE_VIDEO, 2, 2, true},
        {W::PAGE_AUDIO, 3, 3, true},   {W::PAGE_DESKTOP, 4, 4, true},  {W::PAGE_DESKTOP, 4, 4, false},
        {W::PAGE_HOTKEYS, 5, 5, true}, {W::PAGE_3D_LIVE, 6, 6, true},  {W::PAGE_NONE, 0, 6, true},
        {W::PAGE_NONE, 0, 6, false},   {W::PAGE_AUDIO, 3, 3, true},    {7, 0, 3, true},
        {7, 0, 3, false},              {100, 0, 3, true},              {-1, 0, 3, true},
        {W::PAGE_HOTKEYS, 5, 5, true},
    };
    const std::vector<QWidget *> frame = Frame(w);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.page);
        // The count is reset per step, so each step sees only the paints its own switch caused.
        paints.count = 0;
        // Raw integers are cast straight to ControlPage, so the window receives values outside its
        // enumerators.
        w.switchToPage(W::ControlPage(s.page));
        // Paint events are queued, so they must be processed before the count is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(w.m_currentPage, W::ControlPage(s.page));
        // The background column is a page number, converted to an index by subtracting one.
        EXPECT_EQ(w.m_currentBackground, &w.m_pageBackground[s.background - 1]);
        EXPECT_EQ(paints.count > 0, s.repaints);
        for (QWidget *c : frame)
            EXPECT_TRUE(c->isVisible()) << "frame controls always";
        for (QWidget *c : Hidden(w))
            EXPECT_FALSE(c->isVisible()) << "hidden controls never";
        // For each step, exactly the controls of shownPage are visible; with shownPage 0, no page
        // control is.
        for (int page = 1; page <= 6; ++page)
            for (QWidget *c : PageTable(w, page))
                EXPECT_EQ(c->isVisible(), page == s.shownPage) << page << " " << c->metaObject()->className();
    }

    // showPage and hidePage alone: no page change; outside values alone.
    w.switchToPage(W::PAGE_NONE);
    w.showPage(W::PAGE_VIDEO);
    EXPECT_EQ(w.m_currentPage, W::PAGE_NONE);
    EXPECT_TRUE(w.m_btnCopySource->isVisible());
    w.hidePage(W::PAGE_VIDEO);
    EXPECT_FALSE(w.m_btnCopySource->isVisible());
    EXPECT_EQ(w.m_currentBackground, &w.m_pageBackground[W::PAGE_VIDEO - 1]);
    // Values 0 and 9 are outside the six pages; hidePage must accept them without hiding the
    // frame.
    w.hidePage(W::ControlPage(0));
    w.hidePage(W::ControlPage(9));
    for (QWidget *c : frame)
        EXPECT_TRUE(c->isVisible());
}

// The controls filled as the controller would, in its words, so the pages
// read as in the program: a device, sizes, rates, the fields and the
// default hot keys (the program's own key codes).
void FillAsLoaded(W &w)
{
    // Each combo gets a single item so it shows text, as it would after the controller loads
    // devices and rates.
    w.m_comboVideoSource->addItem(QStringLiteral("Synthetic camera"));
    w.m_comboAspectRatio->addItem(QStringLiteral("16:9"));
    w.m_comboAudioTargetBitrate->addItem(QStringLiteral("128"));
    w.m_comboAudioSamplingRate->addItem(QStringLiteral("44100"));
    w.m_comboAudioChannels->addItem(QStringLiteral("stereo"));
    w.m_comboRenderMethod->addItem(QStringLiteral("OpenGl"));
    w.m_editOutputX->setText(QStringLiteral("1280"));
    w.m_editOutputY->setText(QStringLiteral("720"));
    w.m_editVideoTargetBitrate->setText(QStringLiteral("2500"));
    w.m_editKeyframeInterval->setText(QStringLiteral("60"));
    w.m_editHighlightMouse->setText(QStringLiteral("48"));
    w.m_editRestartStreamInterval->setText(QStringLiteral("12"));
    // Key codes in the program's own numbering, one per hot-key row.
    const int codes[] = {15, 1, 6, 7, 8, 2, 13, 14, 46, 5}; // R S Z X C D W E M G
    // The modulo keeps the index in range whatever kHotKeyRows is; with ten rows, each row gets
    // its own code.
    for (int row = 0; row < W::kHotKeyRows; ++row) {
        ShortCutParameters keys;
        // Current and default codes are set to the same value, all with Ctrl+Shift, so no row
        // differs from its default.
        keys.keyCode = keys.defaultKeyCode = codes[row % std::size(codes)];
        keys.keyModifiers = keys.defaultKeyModifiers = uint32_t(Qt::ControlModifier | Qt::ShiftModifier);
        w.m_editHotKey[row]->setHotKeyData(keys);
    }
}

// Reproduces the first showing: show the window, switch to the general page, then click its tab.
TEST_F(SettingsWindowTest, FirstShowingAsTheControllerDoesIt)
{
    W &w = Make();
    w.show();
    w.switchToPage(W::PAGE_GENERAL);
    w.m_btnTabGeneral->click();
    EXPECT_TRUE(w.m_btnTabGeneral->isChecked());
    int visible = 0;
    for (QObject *o : w.children())
        if (o->isWidgetType() && static_cast<QWidget *>(o)->isVisible())
            ++visible;
    // Ten visible children are the nine frame controls plus the general page's single check box.
    EXPECT_EQ(visible, 10) << "the frame and the one check box";
    EXPECT_TRUE(w.m_checkRemoveDelay->isVisible());
    // On the general page, the painted window equals the cached background, so no overlay is drawn
    // there.
    EXPECT_EQ(Painted(&w, kFace, {}), w.m_pageBackground[0].toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    Shot(&w, QStringLiteral("general_first_showing"));
    // A later tab unchecks the earlier one.
    w.m_btnTabAudio->click();
    EXPECT_FALSE(w.m_btnTabGeneral->isChecked());
}

// Compares each cached page background with the image ExpectedBackground rebuilds from the layout
// tables.
TEST_F(SettingsWindowTest, BackgroundsHoldTheirCaptionsPlatesAndLines)
{
    W &w = Make();
    for (int page = 1; page <= 6; ++page) {
        SCOPED_TRACE(page);
        const QImage expected = ExpectedBackground(page);
        const QImage actual = w.m_pageBackground[page - 1].toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(actual, expected);
    }
    // The basic-scheme caption is never drawn: its place is the bare face.
    const QImage bare = PrepareWindowImage(566, 447, 45).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // This strip of the desktop page must match the bare face, so nothing is drawn there.
    const QRect basic(42, 318, 200, 16);
    EXPECT_EQ(w.m_pageBackground[W::PAGE_DESKTOP - 1].toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied).copy(basic),
              bare.copy(basic));
    const int caption = TextStyle::style_label_gray.GenerateTextImage(QStringLiteral("Left and right channel positions")).width();
    // The window stores the 3D caption's measured width plus 50 pixels; the 3D layout combo is
    // placed at that x.
    EXPECT_EQ(w.m_3DLayoutCaptionWidth, caption + 50);
}

// Checks parent, class name, tooltip and position of every control against a table.
TEST_F(SettingsWindowTest, ControlsSitWhereThePageTablesPutThem)
{
    W &w = Make();
    struct Row
    {
        const char *name;
        QWidget *control;
        QRect rect; // an empty size: only the position binds
        const char *kind;
        QString tip;
    };
    // An empty QString, which equals the tooltip of a control that has none.
    const QString none;
    const std::vector<Row> rows = {
        {"TOLVANE tab", w.m_btnTabGeneral, {28, 65, 85, 25}, "EmbeddedButton", none},
        {"VIDEO tab", w.m_btnTabVideo, {113, 65, 85, 25}, "EmbeddedButton", none},
        {"AUDIO tab", w.m_btnTabAudio, {198, 65, 85, 25}, "EmbeddedButton", none},
        {"DESKTOP tab", w.m_btnTabDesktop, {283, 65, 85, 25}, "EmbeddedButton", none},
        {"HOTKEYS tab", w.m_btnTabHotkeys, {368, 65, 85, 25}, "EmbeddedButton", none},
        {"close", w.m_btnClose, {511, 36, 18, 19}, "Button", none},
        {"about", w.m_btnAbout, {490, 36, 18, 19}, "Button", "Show About window"},
        {"SAVE", w.m_btnSave, {430, 383, 100, 26}, "Button", none},
        {"CANCEL", w.m_btnCancel, {324, 383, 100, 26}, "Button", none},
        {"Remove delay", w.m_checkRemoveDelay, {169, 99, 0, 0}, "CheckBox", none},
        {"video source", w.m_comboVideoSource, {166, 107, 125, 20}, "QComboBox", "Video source device"},
        {"Settings", w.m_btnVideoSettings, {297, 107, 67, 20}, "Button", none},
        {"Cropping", w.m_btnVideoCropping, {374, 107, 67, 20}, "Button", none},
        {"Inputs", w.m_btnVideoInputs, {449, 107, 67, 20}, "Button", none},
        {"H.264 Advanced", w.m_labelH264Advanced, {166, 141, 100, 25}, "Label", none},
        {"input aspect", w.m_comboInputAspect, {375, 144, 112, 20}, "QComboBox", none},
        {"output width", w.m_editOutputX, {168, 171, 28, 15}, "Edit", none},
        {"output height", w.m_editOutputY, {240, 171, 28, 15}, "Edit", none},
        {"Lock Ratio", w.m_checkLockRatio, {298, 170, 0, 0}, "CheckBox", none},
        {"COPY SOURCE SIZE", w.m_btnCopySource, {375, 168, 114, 20}, "Button", none},
        {"output aspect", w.m_comboAspectRatio, {166, 194, 125, 20}, "QComboBox", none},
        {"Crop to match", w.m_checkCropToMatch, {298, 196, 0, 0}, "CheckBox", "Auto crop source to match output aspect ratio"},
        {"frame rate", w.m_comboVideoTargetFrameRate, {166, 229, 97, 20}, "QComboBox", none},
        {"Device rate", w.m_checkDeviceRate, {298, 232, 0, 0}, "CheckBox", none},
        {"video bitrate", w.m_editVideoTargetBitrate, {168, 256, 87, 15}, "QLineEdit", none},
        {"keyframes", w.m_editKeyframeInterval, {168, 280, 120, 15}, "QLineEdit", none},
        {"Color Correction", w.m_checkColorCorrection, {80, 338, 0, 0}, "CheckBox", none},
        {"Save Logs", w.m_btnSaveLogs, {298, 350, 114, 20}, "Button", none},
        {"audio bitrate", w.m_comboAudioTargetBitrate, {166, 121, 100, 20}, "QComboBox", none},
        {"sampling rate", w.m_comboAudioSamplingRate, {166, 145, 100, 20}, "QComboBox", none},
        {"channels", w.m_comboAudioChannels, {166, 169, 100, 20}, "QComboBox", none},
        {"mixer", w.m_btnAudioMixerSpawner, {66, 246, 24, 20}, "Button", "A click on it will open the mixer (before broadcasting)"},
        {"Show mouse", w.m_checkShowMouse, {42, 98, 0, 0}, "CheckBox", none},
        {"Show preview", w.m_checkShowPreview, {42, 120, 0, 0}, "CheckBox", none},
        {"Separate window", w.m_checkSeparateWindow, {150, 120, 0, 0}, "CheckBox", none},
        {"Highlight mouse", w.m_checkHighlightMouse, {42, 142, 0, 0}, "CheckBox", none},
        {"highlight size", w.m_editHighlightMouse, {151, 143, 31, 15}, "Edit", none},
        {"Minimize", w.m_checkMinimizeWindow, {42, 164, 0, 0}, "CheckBox", none},
        {"Always on top", w.m_checkAlwaysOnTop, {274, 164, 0, 0}, "CheckBox", none},
        {"No suggestions", w.m_checkNoQualitySuggestions, {42, 186, 0, 0}, "CheckBox", none},
        {"Language", w.m_checkLanguage, {42, 208, 0, 0}, "CheckBox", none},
        {"language", w.m_comboLanguage, {140, 208, 125, 20}, "QComboBox", none},
        {"Save video", w.m_checkSaveVideoToFile, {42, 236, 0, 0}, "CheckBox", none},
        {"Choose Location", w.m_btnChooseRecordingLocation, {154, 236, 113, 20}, "Button", none},
        {"Only highest", w.m_checkOnlyHighestQuality, {274, 236, 0, 0}, "CheckBox", none},
        {"background file", w.m_labelBackgroundFile, {120, 264, 140, 14}, "Label", none},
        {"Load", w.m_btnLoadBackground, {250, 264, 67, 20}, "Button", none},
        {"Remove", w.m_btnRemoveBackground, {327, 264, 67, 20}, "Button", none},
        {"Clear cache", w.m_btnClearCache, {404, 264, 80, 20}, "Button", none},
        {"2nd monitor", w.m_checkSecondMonitor, {42, 290, 0, 0}, "CheckBox", none},
        {"Restart stream", w.m_checkRestartStream, {42, 342, 0, 0}, "CheckBox", none},
        {"restart interval", w.m_editRestartStreamInterval, {177, 343, 32, 16}, "Edit", none},
        {"render method", w.m_comboRenderMethod, {405, 342, 90, 20}, "QComboBox", none},
        {"Enable 3D", w.m_checkEnable3D, {42, 98, 0, 0}, "CheckBox",
         "This option converts your video input from side by side 3D to anaglyth 3D (red/cyan glasses)"},
        {"3D help", w.m_label3DHelp, QRect(QPoint(42, 120), w.m_label3DHelp->sizeHint()), "Label", none},
        {"Allow spiking", w.m_checkAllowSpiking, {298, 256, 0, 0}, "CheckBox", "Higher quality but requires more bandwidth"},
        {"deinterlacing", w.m_comboDeinterlacing, {166, 302, 125, 20}, "QComboBox", none},
        {"Use log server", w.m_checkUseLogServer, {168, 350, 0, 0}, "CheckBox", none},
        {"camera audio", w.m_sliderCameraAudio, {276, 99, 0, 0}, "Slider", none},
        {"screen audio", w.m_sliderScreenAudio, {276, 121, 0, 0}, "Slider", none},
        {"Mute", w.m_checkMute, {411, 101, 0, 0}, "CheckBox", none},
        {"Screen Audio", w.m_checkScreenAudio, {411, 123, 0, 0}, "CheckBox", none},
        {"Auto mix", w.m_checkAutoMix, {146, 145, 0, 0}, "CheckBox",
         "Mix will change according to broadcasting mode.\nOn Camera mode, broadcast Camera Audio only.\nOn all other "
         "modes, broadcast a 50:50 mix of Camera and Screen Audio sources."},
        {"Slow mode", w.m_checkSlowMode, {146, 193, 0, 0}, "CheckBox", none},
        {"hardware acceleration", w.m_checkHardwareAcceleration, {42, 164, 0, 0}, "CheckBox", none},
        {"meter calibration", w.m_editMeterCalibration, {458, 145, 30, 16}, "Edit", none},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.control, nullptr);
        EXPECT_EQ(r.control->parentWidget(), &w);
        EXPECT_STREQ(r.control->metaObject()->className(), r.kind);
        EXPECT_EQ(r.control->toolTip(), r.tip);
        // A check box's size depends on its caption, so only its position is compared; a width
        // above 17 shows that the caption extends past the 17-pixel box.
        if (r.rect.isEmpty() && std::string(r.kind) == "CheckBox") {
            EXPECT_EQ(r.control->pos(), r.rect.topLeft());
            EXPECT_GT(r.control->width(), 17) << "the box and its caption";
            EXPECT_GE(r.control->height(), 17);
        } else {
            EXPECT_EQ(r.control->geometry(), r.rect);
        }
    }

    // The hot-key fields: 24 pixels apart, the tenth centred on its plate.
    for (int row = 0; row < 10; ++row) {
        SCOPED_TRACE(row + 1);
        // Row 0 is 18 high at y 100; rows 1 to 8 are 17 high at y = 100 + 24·row (row 3 gives y
        // 172); row 9 is 41 high at y 304.
        const QRect expected = row == 0 ? QRect(141, 100, 115, 18)
                               : row == 9 ? QRect(141, 304, 115, 41)
                                          : QRect(141, 100 + 24 * row, 115, 17);
        EXPECT_EQ(w.m_editHotKey[row]->geometry(), expected);
        EXPECT_EQ(w.m_editHotKey[row]->alignment(), Qt::AlignCenter);
    }
    // The ninth plate row starts at 99 + 24·8 = 291, and the tenth field's top of 304 lies below
    // it.
    EXPECT_GT(w.m_editHotKey[9]->geometry().top(), 99 + 24 * 8) << "overlaps the ninth plate's row";
    // The ninth field's bottom is 100 + 24·8 + 17 - 1 = 308, so the tenth field, starting at 304,
    // overlaps it by five rows.
    EXPECT_LT(w.m_editHotKey[9]->geometry().top(), w.m_editHotKey[8]->geometry().bottom());
    // QRect's centre is (304 + 344) / 2 = 324, which equals 99 + 216 + 9, the middle of the tenth
    // plate.
    EXPECT_EQ(w.m_editHotKey[9]->geometry().center().y(), 99 + 24 * 9 + 9) << "centred on the tenth plate";

    // The 3D layout combo stands right of its caption.
    EXPECT_EQ(w.m_combo3DLayout->pos(), QPoint(w.m_3DLayoutCaptionWidth, 139));
    EXPECT_EQ(w.m_combo3DLayout->size(), w.m_combo3DLayout->sizeHint()) << "sized to its contents";
}

// Checks the shared field font, the edit styles, which keys the fields accept, label texts and
// colours, combo contents, and slider ranges.
TEST_F(SettingsWindowTest, FieldsLabelsAndCombos)
{
    W &w = Make();
    const QFont font = w.m_editOutputX->font();
    EXPECT_EQ(font.family(), QStringLiteral("Arial"));
    EXPECT_EQ(font.pixelSize(), 10);
    EXPECT_EQ(font.weight(), QFont::Bold);
    for (QWidget *field : std::initializer_list<QWidget *>{w.m_editOutputY, w.m_editVideoTargetBitrate,
                                                           w.m_editKeyframeInterval, w.m_editHighlightMouse,
                                                           w.m_editHotKey[0], w.m_labelH264Advanced, w.m_label3DHelp,
                                                           w.m_labelBackgroundFile, w.m_editMeterCalibration})
        EXPECT_EQ(field->font(), font) << field->metaObject()->className();
    // Unlike the centred Edit fields, these two plain line edits use Edit's style sheet with left
    // alignment.
    for (QLineEdit *e : {w.m_editVideoTargetBitrate, w.m_editKeyframeInterval}) {
        EXPECT_EQ(e->styleSheet(), Edit::StyleSheet);
        EXPECT_EQ(e->alignment(), Qt::AlignLeft);
    }
    // Maximum lengths of 5 and 3 cut typed input before the validators see it; the validator test
    // relies on this.
    EXPECT_EQ(w.m_editVideoTargetBitrate->maxLength(), 5);
    EXPECT_EQ(w.m_editKeyframeInterval->maxLength(), 3);
    EXPECT_EQ(w.m_editOutputX->alignment(), Qt::AlignCenter);

    // Digits-only fields drop other keys; the calibration takes a minus.
    struct Typed
    {
        const char *name;
        QLineEdit *edit;
        const char *keys;
        const char *text;
    };
    // Digit-only fields drop letters, points, spaces and minus signs: "1a9-2" becomes "192". Only
    // the meter calibration keeps a leading minus: "-1a2" becomes "-12".
    const Typed typed[] = {
        {"output width", w.m_editOutputX, "1a9-2", "192"},
        {"output height", w.m_editOutputY, "x7.2", "72"},
        {"highlight size", w.m_editHighlightMouse, "6 4", "64"},
        {"restart interval", w.m_editRestartStreamInterval, "-12", "12"},
        {"meter calibration", w.m_editMeterCalibration, "-1a2", "-12"},
    };
    for (const Typed &t : typed) {
        SCOPED_TRACE(t.name);
        // keyClicks sends one key event per character, so every character passes through the
        // field's own filtering.
        QTest::keyClicks(t.edit, QString::fromLatin1(t.keys));
        EXPECT_EQ(t.edit->text(), QString::fromLatin1(t.text));
    }

    EXPECT_EQ(w.m_labelH264Advanced->text(), QStringLiteral("H.264 Advanced"));
    EXPECT_EQ(w.m_labelBackgroundFile->text(), QStringLiteral("default"));
    EXPECT_EQ(w.m_label3DHelp->text(), QStringLiteral("Find out more about how to stream in 3D with Tolvane"));
    // Painted is called before the palette is read, and each label's active window-text colour
    // must then be light gray or white.
    const std::pair<Label *, QColor> colours[] = {{w.m_labelH264Advanced, QColor(0xCC, 0xCC, 0xCC)},
                                                  {w.m_label3DHelp, QColor(0xCC, 0xCC, 0xCC)},
                                                  {w.m_labelBackgroundFile, QColor(0xFF, 0xFF, 0xFF)}};
    for (const auto &[label, colour] : colours) {
        Painted(label);
        EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText), colour);
    }

    // Collects each item's text and data, so both labels and stored values are compared.
    auto items = [](QComboBox *c) {
        std::vector<std::pair<QString, QVariant>> out;
        for (int i = 0; i < c->count(); ++i)
            out.emplace_back(c->itemText(i), c->itemData(i));
        return out;
    };
    using Items = std::vector<std::pair<QString, QVariant>>;
    // Input aspect items carry numeric data (0, 403, 1609); the language and frame-rate items
    // carry none, which shows as an invalid QVariant.
    EXPECT_EQ(items(w.m_comboInputAspect), (Items{{"Automatic", 0}, {"4/3", 403}, {"16/9", 1609}}));
    EXPECT_EQ(items(w.m_combo3DLayout),
              (Items{{"Left and right", 1}, {"Top and bottom", 2}, {"Right and left", 3}, {"Bottom and top", 4}}));
    EXPECT_EQ(items(w.m_comboLanguage), (Items{{"English", QVariant()}, {"Russian", QVariant()}}));
    EXPECT_EQ(items(w.m_comboVideoTargetFrameRate),
              (Items{{"60", QVariant()}, {"59.94", QVariant()}, {"50", QVariant()}, {"30", QVariant()},
                     {"29.97", QVariant()}, {"25", QVariant()}}));
    EXPECT_EQ(w.m_comboInputAspect->currentIndex(), 0);
    EXPECT_EQ(w.m_comboVideoSource->currentIndex(), -1) << "no items yet";
    EXPECT_TRUE(w.m_comboVideoTargetFrameRate->isEditable());
    // Five characters fit the longest preset, "59.94".
    EXPECT_EQ(w.m_comboVideoTargetFrameRate->lineEdit()->maxLength(), 5);
    // Every listed combo is non-editable and shows 16 items at a time, except the 3D layout combo,
    // which shows 4.
    const std::pair<QComboBox *, int> visible[] = {
        {w.m_comboVideoSource, 16},        {w.m_comboAudioTargetBitrate, 16}, {w.m_comboAudioSamplingRate, 16},
        {w.m_comboAudioChannels, 16},      {w.m_comboLanguage, 16},           {w.m_comboRenderMethod, 16},
        {w.m_comboDeinterlacing, 16},      {w.m_combo3DLayout, 4},
    };
    for (const auto &[combo, n] : visible) {
        EXPECT_EQ(combo->maxVisibleItems(), n);
        EXPECT_EQ(combo->isEditable(), false);
    }
    // Both audio sliders are horizontal, range from 0 to 1023, and start at 0.
    for (Slider *s : {w.m_sliderCameraAudio, w.m_sliderScreenAudio}) {
        EXPECT_EQ(s->orientation(), Qt::Horizontal);
        EXPECT_EQ(s->minimum(), 0);
        EXPECT_EQ(s->maximum(), 1023);
        EXPECT_EQ(s->value(), 0);
    }
}

// Samples one pixel of each button clear of captions and icons, and compares it with the same
// pixel of the button's normal skin.
TEST_F(SettingsWindowTest, ButtonsWearTheirImageSets)
{
    W &w = Make();
    struct Row
    {
        const char *name;
        Button *button;
        QString normal, hover;
        QPoint sample; // clear of captions and icons
    };
    const Row rows[] = {
        {"tab", w.m_btnTabVideo, "button/TabCommon/common_tab.png", "button/TabCommon/common_tab_h.png", {3, 12}},
        {"push", w.m_btnVideoSettings, "button/button.png", "button/button_h.png", {3, 10}},
        {"green", w.m_btnSave, "button/button_green_20h/normal.png", "button/button_green_20h/hight.png", {96, 13}},
        {"red", w.m_btnCancel, "button/button_red_20h/normal.png", "button/button_red_20h/hight.png", {96, 13}},
        {"close", w.m_btnClose, "close.png", "close_h.png", {9, 3}},
        {"about", w.m_btnAbout, "button/About/about_btn.png", "button/About/about_btn_h.png", {9, 3}},
        {"mixer", w.m_btnAudioMixerSpawner, "recording_ctls/btn_audio.png", "recording_ctls/btn_audio_hi.png", {2, 10}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        QImage normal = Skin(r.normal);
        ASSERT_FALSE(normal.isNull());
        // When the skin's size differs from the button's, it is first resized with
        // ImageCroppingResize to the button's width and height.
        if (normal.size() != r.button->size())
            normal = ImageCroppingResize(normal, r.button->width(), r.button->height(), 6, 6);
        EXPECT_EQ(Painted(r.button).pixel(r.sample), normal.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(r.sample));
    }
    // Check boxes: 17 x 17 boxes with the caption right of them.
    EXPECT_EQ(Painted(w.m_checkLockRatio).copy(0, 0, 17, 17),
              Skin(QStringLiteral("button/check_box/check_box_U.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST_F(SettingsWindowTest, DesktopOverlaysFollowTheirCheckBoxes)
{
    W &w = Make();
    w.show();
    const QImage desktop = w.m_pageBackground[W::PAGE_DESKTOP - 1].toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Centres each overlay on its anchor using the sizes checked at construction: 48 by 48 at
    // (490,140) gives a top-left of (466,116); 32 by 32 at (494,149) gives (478,133); 21 by 16 at
    // (418,187) gives (408,179). They are drawn in that order.
    auto expected = [&](bool highlight, bool mouse, bool camera) {
        QImage img = desktop;
        QPainter p(&img);
        if (highlight)
            p.drawImage(QPoint(490 - 24, 140 - 24), Skin(QStringLiteral("highlight_cursor.png")));
        if (mouse)
            p.drawImage(QPoint(494 - 16, 149 - 16), Skin(QStringLiteral("cursor_main.png")));
        if (camera)
            p.drawImage(QPoint(418 - 10, 187 - 8), Skin(QStringLiteral("preferences_wnd/highlight_cursor_cam.png")));
        return img;
    };
    FillAsLoaded(w);
    // Clicking the tab and switching the page are both done, because the tab slots that would
    // switch pages are not part of the window under test.
    w.m_btnTabDesktop->click();
    w.switchToPage(W::PAGE_DESKTOP);
    // Bit 0 is the highlight, bit 1 the mouse cursor, bit 2 the camera preview; bits 5, for
    // example, means highlight and camera without the cursor.
    for (int bits = 0; bits < 8; ++bits) {
        const bool highlight = bits & 1, mouse = bits & 2, camera = bits & 4;
        SCOPED_TRACE(bits);
        w.m_checkHighlightMouse->setChecked(highlight);
        w.m_checkShowMouse->setChecked(mouse);
        // The camera overlay follows the show-preview box.
        w.m_checkShowPreview->setChecked(camera);
        EXPECT_EQ(Painted(&w, kFace, {}), expected(highlight, mouse, camera));
        Shot(&w, QStringLiteral("desktop_highlight%1_mouse%2_preview%3").arg(int(highlight)).arg(int(mouse)).arg(int(camera)));
    }
    // All three checked, on every other page: no overlay at all.
    for (int page : {1, 2, 3, 5, 6}) {
        SCOPED_TRACE(page);
        w.switchToPage(W::ControlPage(page));
        EXPECT_EQ(Painted(&w, kFace, {}),
                  w.m_pageBackground[page - 1].toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    // Outside the pages the last background shows, still without overlays.
    w.switchToPage(W::PAGE_NONE);
    EXPECT_EQ(Painted(&w, kFace, {}), w.m_pageBackground[5].toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// A paint request of exactly 10 by 18 pixels paints nothing; a request one pixel larger or smaller
// in either direction, or a 18 by 10 one, paints normally.
TEST_F(SettingsWindowTest, ARequestOfTenByEighteenPaintsNothing)
{
    W &w = Make();
    w.switchToPage(W::PAGE_DESKTOP);
    w.m_checkHighlightMouse->setChecked(true);
    w.m_checkShowMouse->setChecked(true);
    w.m_checkShowPreview->setChecked(true);
    // The full-face paint with all overlays is the reference that each painting request's region
    // must reproduce.
    const QImage face = Painted(&w, kFace, {});
    struct Case
    {
        const char *name;
        QRect request;
        bool paints;
    };
    const Case cases[] = {
        {"10 x 18 on the face", {40, 40, 10, 18}, false},
        {"10 x 18 on the overlays", {485, 135, 10, 18}, false},
        {"11 x 18", {485, 135, 11, 18}, true},
        {"10 x 19", {485, 135, 10, 19}, true},
        {"10 x 17", {485, 135, 10, 17}, true},
        {"18 x 10", {485, 135, 18, 10}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = Painted(&w, c.request, {});
        // A fully transparent result is taken to mean that nothing was painted.
        EXPECT_EQ(!AllTransparent(img), c.paints);
        if (c.paints) {
            // Inside the request, the pixels must equal the same region of the full paint,
            // overlays included.
            EXPECT_EQ(img.copy(c.request), face.copy(c.request)) << "the background and overlays under it, 1:1";
            // The strip at (0,0) to (400,100) lies outside every painting request here, so it must
            // stay transparent.
            EXPECT_TRUE(AllTransparent(img.copy(0, 0, 400, 100))) << "nothing outside the request";
        }
    }
}

TEST_F(SettingsWindowTest, LongerTranslationMovesThe3DLayoutCombo)
{
    // Measures the untranslated width first; the window is then dropped so the next one is built
    // with the translator installed.
    const int plain = Make().m_3DLayoutCaptionWidth;
    m_window.reset();
    QTemporaryDir dir;
    const char *longer = "Positions of the left and right channels in the side by side picture";
    std::unique_ptr<QTranslator> translator =
        Catalogue(dir, "SettingsWindow", "Left and right channel positions", longer);
    // Catalogue returns null for any tool or load failure, and each such case is treated as a
    // missing tool.
    if (!translator)
        GTEST_SKIP() << "lrelease is not installed";
    // The translator is installed only while the window is built. The caption width is measured at
    // construction, so removing the translator afterwards does not change it.
    QCoreApplication::installTranslator(translator.get());
    W &w = Make();
    QCoreApplication::removeTranslator(translator.get());
    const int width = TextStyle::style_label_gray.GenerateTextImage(QString::fromLatin1(longer)).width();
    // The stored width follows the translated text: its measured width plus 50.
    EXPECT_EQ(w.m_3DLayoutCaptionWidth, width + 50);
    EXPECT_GT(w.m_3DLayoutCaptionWidth, plain);
    EXPECT_EQ(w.m_combo3DLayout->x(), w.m_3DLayoutCaptionWidth);
    w.show();
    w.switchToPage(W::PAGE_3D_LIVE);
    Shot(&w, QStringLiteral("3d_live_translated"));
}

// Types key sequences into the three validated fields and checks both the resulting text and
// whether the validator calls it acceptable.
TEST_F(SettingsWindowTest, ValidatedFieldsTakeOnlyWhatTheirRangesAllow)
{
    struct Case
    {
        const char *name;
        int field; // 0 frame rate, 1 bitrate, 2 keyframes
        const char *keys;
        const char *text; // what the field holds afterwards
        bool acceptable;
    };
    // Refused keys leave earlier text intact: "29.975" stops at "29.97", "600" at "60", "1e1"
    // becomes "11". Text that is still intermediate stays but is not acceptable: "1" for the frame
    // rate, "31" for the bitrate, "301" and "0" for keyframes. "123456" is cut by maxLength to
    // 12345, above 10000.
    const Case cases[] = {
        {"frame rate with decimals", 0, "29.97", "29.97", true},
        {"frame rate at the bottom", 0, "2", "2", true},
        {"frame rate at the top", 0, "60", "60", true},
        {"frame rate: third decimal refused", 0, "29.975", "29.97", true},
        {"frame rate: a comma is no decimal point", 0, "29,97", "29", true},
        {"frame rate: no exponent", 0, "1e1", "11", true},
        {"frame rate: no minus", 0, "-5", "5", true},
        {"frame rate: three digits refused", 0, "600", "60", true},
        {"frame rate: letters refused", 0, "3x0", "30", true},
        {"frame rate: below the range", 0, "1", "1", false},
        {"bitrate in range", 1, "2500", "2500", true},
        {"bitrate: no group separator", 1, "2,500", "2500", true},
        {"bitrate: no decimal point", 1, "25.5", "255", true},
        {"bitrate: six digits cut", 1, "123456", "12345", false},
        {"bitrate: below the range", 1, "31", "31", false},
        {"keyframes in range", 2, "300", "300", true},
        {"keyframes: fourth digit cut", 2, "1000", "100", true},
        {"keyframes: above the range", 2, "301", "301", false},
        {"keyframes: no minus", 2, "-3", "3", true},
        {"keyframes: zero", 2, "0", "0", false},
    };
    // The same in a comma-decimal locale: the fields read a decimal point.
    for (const char *locale : {"C", "de_DE"}) {
        SCOPED_TRACE(locale);
        // The default locale is set before the window is built, so its validators are created
        // under that locale. In de_DE the comma is still refused and the point accepted.
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        W &w = Make();
        // As the controller does while loading.
        w.m_editVideoTargetBitrate->setValidator(w.m_bitrateValidator);
        QLineEdit *fields[] = {w.m_comboVideoTargetFrameRate->lineEdit(), w.m_editVideoTargetBitrate,
                               w.m_editKeyframeInterval};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            QLineEdit *f = fields[c.field];
            // Each case starts from an empty field, so the cases do not depend on each other.
            f->clear();
            QTest::keyClicks(f, QString::fromLatin1(c.keys));
            EXPECT_EQ(f->text(), QString::fromLatin1(c.text));
            EXPECT_EQ(f->hasAcceptableInput(), c.acceptable);
        }
        // The window is dropped before the next locale's window is built.
        m_window.reset();
    }
    // Restores the C locale so later tests do not run under de_DE.
    QLocale::setDefault(QLocale::c());
}

// Installs a counting hook in every hook slot, then drives clicks, moves, activation, a window
// move, and hide and show; no hook may fire.
TEST_F(SettingsWindowTest, WindowHooksAreNeverRaised)
{
    W &w = Make();
    Counter hooks[7];
    // Pointers to the hook members let one loop fill all seven slots in order.
    HandledEvent **members[] = {&w.m_mouseClickEvent, &w.m_mouseMoveEvent, &w.m_showEvent,      &w.m_hideEvent,
                                &w.m_webviewEvent,    &w.m_activateEvent,  &w.m_deactivateEvent};
    for (int i = 0; i < 7; ++i)
        *members[i] = &hooks[i];
    w.show();
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(300, 200));
    QTest::mouseMove(&w, QPoint(310, 210));
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&w, &activate);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&w, &deactivate);
    w.move(w.pos() + QPoint(5, 5));
    w.hide();
    w.show();
    // Queued events such as the show are processed before the counters are read.
    QCoreApplication::processEvents();
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(hooks[i].count, 0) << i;
}

// Dragging moves the window only when the press falls in the caption rectangle (25,0,516,65): y 30
// is inside, y 300 is not.
TEST_F(SettingsWindowTest, CaptionDragsTheWindow)
{
    W &w = Make();
    w.show();
    const QPoint start = w.pos();
    // Press, move and release are sent directly with matching global positions, so the drag does
    // not depend on the real cursor.
    auto drag = [&](QPoint from, QPoint by) {
        const QPoint g = w.mapToGlobal(from);
        QMouseEvent press(QEvent::MouseButtonPress, from, g, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(&w, &press);
        QMouseEvent move(QEvent::MouseMove, from + by, g + by, Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&w, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, from + by, g + by, Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(&w, &release);
    };
    drag(QPoint(200, 300), QPoint(30, 20));
    EXPECT_EQ(w.pos(), start) << "below the caption nothing moves";
    drag(QPoint(200, 30), QPoint(30, 20));
    EXPECT_EQ(w.pos(), start + QPoint(30, 20));
}

// A box created with a list pointer is appended to that list; with nullptr it joins no list. Both
// come out hidden, unchecked, and parented to the window.
TEST_F(SettingsWindowTest, CreateGenericCheckBox)
{
    W &w = Make();
    std::vector<QWidget *> list;
    CheckBox *listed = w.CreateGenericCheckBox(12, 34, QStringLiteral("Listed"), &list, &TextStyle::style_check_box_white);
    CheckBox *loose = w.CreateGenericCheckBox(56, 78, QStringLiteral("Loose"), nullptr, &TextStyle::style_check_box_gray);
    EXPECT_EQ(list, std::vector<QWidget *>{listed});
    for (CheckBox *box : {listed, loose}) {
        EXPECT_EQ(box->parentWidget(), &w);
        EXPECT_TRUE(box->isHidden());
        EXPECT_FALSE(box->isChecked());
        EXPECT_GT(box->width(), 17);
    }
    EXPECT_EQ(listed->pos(), QPoint(12, 34));
    EXPECT_EQ(loose->pos(), QPoint(56, 78));
    // The box created without a list appears in no page list, so page switches never show it.
    for (int page = 1; page <= 6; ++page)
        EXPECT_EQ(std::count(w.m_pageControls[page - 1].begin(), w.m_pageControls[page - 1].end(), loose), 0);
    // The caption style shows: white and grey captions differ.
    loose->setText(QString());
    EXPECT_NE(Painted(listed).copy(20, 0, 30, 17), Painted(loose).copy(20, 0, 30, 17));
}

// Saves the settings, snapshots every XML file under the fixture directory, uses the window, saves
// again, and expects byte-identical files.
TEST_F(SettingsWindowTest, UsingTheWindowWritesNoSetting)
{
    ASSERT_TRUE(m_settings->Save());
    auto snapshot = [&] {
        std::map<QString, QByteArray> files;
        // Subdirectories are included, so a settings file written anywhere under the directory is
        // caught.
        QDirIterator it(m_dir.path(), {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            // Files that cannot be opened are left out of the snapshot.
            if (f.open(QIODevice::ReadOnly))
                files[f.fileName()] = f.readAll();
        }
        return files;
    };
    const auto before = snapshot();
    // At least one file must exist; otherwise two empty snapshots would match trivially.
    ASSERT_FALSE(before.empty());
    {
        W &w = Make();
        w.show();
        // Visits all six pages, then the value 0, before returning to the desktop page.
        for (int page : {1, 2, 3, 4, 5, 6, 0})
            w.switchToPage(W::ControlPage(page));
        w.switchToPage(W::PAGE_DESKTOP);
        // The click at (8,8) lands inside the 17-pixel box, so it toggles the highlight option.
        QTest::mouseClick(w.m_checkHighlightMouse, Qt::LeftButton, {}, QPoint(8, 8));
        QTest::keyClicks(w.m_editHighlightMouse, QStringLiteral("80"));
        w.m_comboLanguage->setCurrentIndex(1);
        w.switchToPage(W::PAGE_VIDEO);
        QTest::keyClicks(w.m_editKeyframeInterval, QStringLiteral("50"));
        // Dropping focus ends editing, so any editing-finished handling runs before the window is
        // destroyed.
        w.m_editKeyframeInterval->clearFocus();
        Painted(&w);
        // The window is destroyed before the second save, so anything it might write on
        // destruction would show up in the comparison.
        m_window.reset();
    }
    ASSERT_TRUE(m_settings->Save());
    EXPECT_EQ(snapshot(), before);
}

// Each page as the user meets it: its tab marked as the chosen one (the
// pressed face; the others the normal face) and every field filled.
TEST_F(SettingsWindowTest, Screenshots)
{
    W &w = Make();
    w.show();
    FillAsLoaded(w);
    // Every hot-key field must show a key name; the checks reject empty text and text containing
    // "Unknown".
    for (int row = 0; row < W::kHotKeyRows; ++row) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(w.m_editHotKey[row]->text().isEmpty());
        EXPECT_FALSE(w.m_editHotKey[row]->text().contains(QStringLiteral("Unknown")));
    }
    Button *const tabs[] = {w.m_btnTabGeneral, w.m_btnTabVideo, w.m_btnTabAudio, w.m_btnTabDesktop, w.m_btnTabHotkeys};
    const QPoint sample(3, 12); // clear of the caption
    // The reference pixel is taken from the video tab before any tab is clicked, so it shows the
    // normal face.
    const QRgb normal = Painted(w.m_btnTabVideo).pixel(sample);
    const char *names[] = {"general", "video", "audio", "desktop", "hotkeys", "3d_live_unreachable"};
    for (int page = 1; page <= 6; ++page) {
        SCOPED_TRACE(names[page - 1]);
        // As the controller's tab slots do: the click marks the tab, the
        // page follows.
        if (page <= 5) {
            // Clicking marks the tab, as the controller's tab slots do; the page switch follows
            // below.
            tabs[page - 1]->click();
        } else {
            // No tab leads to the 3D page: none is marked while it shows.
            w.m_grpTabs->setExclusive(false);
            for (Button *tab : tabs)
                tab->setChecked(false);
            w.m_grpTabs->setExclusive(true);
        }
        w.switchToPage(W::ControlPage(page));
        for (int t = 0; t < 5; ++t) {
            EXPECT_EQ(t == page - 1, tabs[t]->isChecked()) << t;
            // Only the marked tab's sample pixel may differ from the normal face; every other tab
            // must still match it.
            EXPECT_EQ(t == page - 1, Painted(tabs[t]).pixel(sample) != normal) << "tab " << t << " marked";
        }
        // The screenshot is named after the page and must be the size of the full face.
        const QImage shot = Shot(&w, QString::fromLatin1(names[page - 1]));
        EXPECT_EQ(shot.size(), kFace.size());
    }
}
