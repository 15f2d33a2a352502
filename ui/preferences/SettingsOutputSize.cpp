// The VIDEO page's output size: the width and height edits, the ratio combo,
// "Lock Ratio", "COPY SOURCE SIZE" and "Cropping", and the chosen ratio
// written into the quality levels when the dialog saves.

#include "ui/preferences/SettingsCommander.h"

#include "Codec/H264vSoftsEncoder.h"
#include "Control/DebugLog.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "core/SettingsQueries.h"
#include "settings/SettingsObject.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Edit.h"
#include "toolkit/MessageWindow.h"
#include "ui/preferences/SettingsWindow.h"

#include <QComboBox>

#include <cmath>
#include <string>

namespace {

// Upper limits for the typed output size: ClampTyped and the locked-ratio recomputations cap at
// them, and COPY SOURCE SIZE cuts the camera's size down to them.
constexpr int kMaxWidth = 1600;
constexpr int kMaxHeight = 1200;
constexpr double k4x3 = 4.0 / 3.0;
constexpr double k16x9 = 16.0 / 9.0;

int ValueOf(const QLineEdit *edit)
{
    return edit->text().toInt(); // 0 when not a number
}

// Rounds halves up for the non-negative sizes used here: 1280 / (16/9) = 720.0 gives 720, and 854
// / (16/9) = 480.375 gives 480.
int Rounded(double value)
{
    return int(value + 0.5);
}

// 848 x 480 counts as 16:9: it is the usual wide size for 480 lines.
bool Is848x480(int width, int height)
{
    return width == 848 && height == 480;
}

// The typed value replaced at once: above the limit by the limit; zero,
// negative or no number by "32", selected so the next key replaces it.
void ClampTyped(QLineEdit *edit, int limit)
{
    const int value = ValueOf(edit);
    if (value > limit) {
        edit->setText(QString::number(limit));
    } else if (value <= 0) {
        edit->setText(QStringLiteral("32"));
        edit->selectAll();
    }
}

// A level's stored size that already has the chosen ratio (as the combo
// would show it) and that the encoder takes stays as it is: a save without
// edits must not move the shipped sizes (854 x 480 is 16:9 already).
bool KeepsSize(int width, int height, int aspectNumber)
{
    // A size the encoder check refuses is always recomputed, whatever its ratio.
    if (!H264vSoftsEncoder::KitTakesSize(width, height))
        return false;
    // A ratio within 0.01 counts as a match: 640 x 480 is exactly 4:3 and is kept, while 720 x 576
    // is 1.25, 0.083 away from 4:3, and is recomputed.
    const double ratio = double(width) / double(height);
    // Number 1 is tested against 4:3, and any other number against 16:9.
    if (aspectNumber == 1)
        return std::fabs(ratio - k4x3) <= 0.01;
    return std::fabs(ratio - k16x9) <= 0.01 || Is848x480(width, height);
}

} // namespace

// The combo's shown text is compared with entries 0 and 1 only. An entry's number (1 to 3) is what
// ApplyAspect writes as "aspect_ratio", and entry n - 1 holds ratio n's value.
const SettingsCommander::AspectRatio SettingsCommander::g_aspect_ratios[3] = {
    {QStringLiteral("4:3"), 1, k4x3},
    {QStringLiteral("16:9"), 2, k16x9},
    {QStringLiteral("custom"), 3, 1.0},
};

// Picks the combo entry that matches a width and height, and stores the ratio that the
// locked-ratio edits use. A zero side gives 1.0, which shows as custom 1.00:1. A near ratio snaps
// to the exact one: 1366 x 768 is 1.7786, within 0.01 of 16:9, so 16:9 is selected and the stored
// ratio becomes exactly 16/9.
void SettingsCommander::setAspectRatio(int width, int height)
{
    m_currentAspectRatio = width != 0 && height != 0 ? double(width) / double(height) : 1.0;
    if (std::fabs(m_currentAspectRatio - k4x3) <= 0.01) {
        m_currentAspectRatio = k4x3;
        m_window->m_comboAspectRatio->setCurrentIndex(0);
    } else if (std::fabs(m_currentAspectRatio - k16x9) <= 0.01 || Is848x480(width, height)) {
        m_currentAspectRatio = k16x9;
        m_window->m_comboAspectRatio->setCurrentIndex(1);
    } else {
        setCustomAspectRatioText(m_currentAspectRatio);
        m_window->m_comboAspectRatio->setCurrentIndex(2);
    }
}

// Shows the ratio to two places, so 1.25 gives "Custom (1.25:1)". The value is kept in
// m_customAspectRatio, which the combo handler uses when custom is picked again.
void SettingsCommander::setCustomAspectRatioText(double ratio)
{
    m_customAspectRatio = ratio;
    m_window->m_comboAspectRatio->setItemText(
        2, GlobalCommander::tr("Custom") + QStringLiteral(" (%1:1)").arg(QString::number(ratio, 'f', 2)));
}

void SettingsCommander::oneditOutputXEdited()
{
    // Clamping comes first, so the ratio step reads the corrected width. In multi-quality the
    // height is left as it is.
    ClampTyped(m_window->m_editOutputX, kMaxWidth);
    if (!m_multiQuality)
        setAspectRatioOfHeight();
    DebugLog("OUTPUT X edit");
}

void SettingsCommander::oneditOutputYEdited()
{
    ClampTyped(m_window->m_editOutputY, kMaxHeight);
    if (!m_multiQuality)
        setAspectRatioOfWidth();
    DebugLog("OUTPUT Y edit");
}

// With Lock Ratio off, only the ratio is read again from both edits. With it on, the height
// follows the width: 1000 at 4:3 gives 750. A height over 1200 is capped and the width is pulled
// back: at a custom 1.25, a width of 1600 gives 1280, so the width becomes 1500 and the height
// 1200.
void SettingsCommander::setAspectRatioOfHeight()
{
    SettingsWindow *w = m_window;
    const int width = ValueOf(w->m_editOutputX);
    if (!w->m_checkLockRatio->isChecked()) {
        setAspectRatio(width, ValueOf(w->m_editOutputY));
        return;
    }
    // 848 with 16:9 shown gives 480, where the plain ratio would give 477.
    int height = width == 848 && w->m_comboAspectRatio->currentText() == g_aspect_ratios[1].text
                     ? 480
                     : Rounded(width / m_currentAspectRatio);
    if (height > kMaxHeight) {
        w->m_editOutputX->setText(QString::number(Rounded(m_currentAspectRatio * kMaxHeight)));
        height = kMaxHeight;
    }
    w->m_editOutputY->setText(QString::number(height));
}

void SettingsCommander::setAspectRatioOfWidth()
{
    SettingsWindow *w = m_window;
    const int height = ValueOf(w->m_editOutputY);
    if (!w->m_checkLockRatio->isChecked()) {
        setAspectRatio(ValueOf(w->m_editOutputX), height);
        return;
    }
    // 480 with 16:9 shown gives 848, where the plain ratio would give 853.
    int width = height == 480 && w->m_comboAspectRatio->currentText() == g_aspect_ratios[1].text
                    ? 848
                    : Rounded(height * m_currentAspectRatio);
    // A height of 1200 at 16:9 asks for a width of 2133, so the height becomes 900 and the width
    // 1600.
    if (width > kMaxWidth) {
        w->m_editOutputY->setText(QString::number(Rounded(kMaxWidth / m_currentAspectRatio)));
        width = kMaxWidth;
    }
    w->m_editOutputX->setText(QString::number(width));
}

// Picking a ratio keeps the width and recomputes only the height. Custom takes m_customAspectRatio
// as last set by setCustomAspectRatioText.
void SettingsCommander::oncomboAspectRatioActivated(int)
{
    SettingsWindow *w = m_window;
    const QString shown = w->m_comboAspectRatio->currentText();
    const bool is16x9 = shown == g_aspect_ratios[1].text;
    m_currentAspectRatio = shown == g_aspect_ratios[0].text ? k4x3 : is16x9 ? k16x9 : m_customAspectRatio;
    if (!m_multiQuality) {
        const int width = ValueOf(w->m_editOutputX);
        const int height = width == 848 && is16x9 ? 480 : Rounded(width / m_currentAspectRatio);
        w->m_editOutputY->setText(QString::number(height));
    }
    DebugLog("ASPECT RATIO");
}

// Copying is offered only with a real camera, single quality, Lock Ratio off, and a device that
// reports a nonzero width and height.
bool SettingsCommander::CopySourceAllowed() const
{
    const SettingsWindow *w = m_window;
    if (w->m_comboVideoSource->currentIndex() == m_noCameraIndex || m_multiQuality || w->m_checkLockRatio->isChecked())
        return false;
    long width = 0;
    long height = 0;
    GetSettingDeviceResolution(width, height);
    return width != 0 && height != 0;
}

void SettingsCommander::oncheckLockRatioPressed()
{
    m_window->m_btnCopySource->setEnabled(m_window->m_comboVideoSource->isEnabled() && CopySourceAllowed());
    DebugLog("LOCK RATIO");
}

void SettingsCommander::onbtnCopySourceClicked(bool)
{
    DebugLog("COPY SOURCE");
    long width = 0;
    long height = 0;
    GetSettingDeviceResolution(width, height);
    if (width == 0 || height == 0) {
        MessageWindow::MessageShow(GlobalCommander::tr("Error opening camera"),
                                   GlobalCommander::tr("Your camera might be locked by another program."),
                                   MessageBtn(MWT_OK), nullptr, MIT_ERROR, true, QString());
        return;
    }
    // Each side is capped on its own, so the copied pair can lose the camera's ratio: 1920 x 1080
    // becomes 1600 x 1080.
    m_window->m_editOutputX->setText(QString::number(std::min<long>(width, kMaxWidth)));
    m_window->m_editOutputY->setText(QString::number(std::min<long>(height, kMaxHeight)));
    // In single quality this clamps the copy and, since Lock Ratio is off, picks the ratio entry
    // from the copied pair.
    oneditOutputYEdited();
}

// The cropping box gets 4 and 3 or 16 and 9 for the presets; a custom ratio passes the typed width
// and height as its terms.
void SettingsCommander::onbtnVideoCroppingClicked(bool)
{
    SettingsWindow *w = m_window;
    if (w->m_comboVideoSource->currentIndex() == m_noCameraIndex)
        return;
    int widthTerm = ValueOf(w->m_editOutputX);
    int heightTerm = ValueOf(w->m_editOutputY);
    const QString shown = w->m_comboAspectRatio->currentText();
    if (shown == g_aspect_ratios[0].text) {
        widthTerm = 4;
        heightTerm = 3;
    } else if (shown == g_aspect_ratios[1].text) {
        widthTerm = 16;
        heightTerm = 9;
    }
    CroppingBoxCmd crop(w, widthTerm, heightTerm);
    getGlobalCommander()->execCommand(&crop);
}

// Writes the chosen ratio's number into each level's "aspect_ratio" and sets that level's size.
// With 4:3 or 16:9 on a preset level, this covers every non-virtual level from 0 to
// SETTINGS_LEVEL_GAME; with a custom ratio or the custom level, it covers the current level only.
// The current level takes the typed edits. Any other level keeps a size that already fits, or else
// gets one derived from the ratio.
void SettingsCommander::ApplyAspect()
{
    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return;
    const QString shown = m_window->m_comboAspectRatio->currentText();
    // 1 for 4:3, 2 for 16:9, and 3 for anything else, custom included.
    const int n = shown == g_aspect_ratios[0].text ? 1 : shown == g_aspect_ratios[1].text ? 2 : 3;
    const int current = store->GetCurrentSettingsLevel();
    int first = 0;
    int last = settings::SETTINGS_LEVEL_GAME;
    if (n == 3 || current == settings::SETTINGS_LEVEL_CUSTOM)
        first = last = current;
    const double ratio = g_aspect_ratios[n - 1].ratio;
    for (int level = first; level <= last; ++level) {
        if (settings::IsVirtualQualityLevel(level))
            continue;
        auto general = store->GetGeneralLevel(settings::SettingsLevelType(level));
        general->SetItemContentNoCustomize("aspect_ratio", std::to_string(n));
        int width = 0;
        int height = 0;
        if (level == current) {
            width = ValueOf(m_window->m_editOutputX);
            height = ValueOf(m_window->m_editOutputY);
        } else {
            width = general->Widget_width();
            height = general->Widget_height();
            if (!KeepsSize(width, height, n)) {
                // The ratio's height, then the encoder's own rounding, so
                // that a multi-quality start never meets a size it refuses.
                const int wanted = width == 848 && n == 2 ? 480 : int(std::ceil(width / ratio));
                // 700 at 16:9 asks for 394 (the ceiling of 393.75), and the encoder may then move
                // both sides, so the width is taken from its answer too.
                const H264vSoftsEncoder::Size size = H264vSoftsEncoder::EncodedSize(width, wanted);
                width = size.width;
                height = size.height;
            }
        }
        general->Widget_width(width);
        general->Widget_height(height);
    }
}
