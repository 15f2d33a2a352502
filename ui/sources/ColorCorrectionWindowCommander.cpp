/*
 * Sits in the command tree, owns the colour-correction window and acts as its observer, keeping
 * the five settings in members loaded from the global settings. Each observer report is stored and
 * written back to settings when it differs. While correction is enabled, each change is turned
 * into a ColorCorrectionSettingsCmd sent through the global commander; disabling sends neutral
 * gains instead. Broadcast start and stop commands decide whether the window is shown and which
 * settings apply. The window is created on first show and kept until the commander is destroyed.
 */
#include "ui/sources/ColorCorrectionWindowCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/commands/VideoCommands.h"
#include "Control/commands/WindowCommands.h"
#include "core/GlobalCommander.h"
#include "settings/GlobalSettings.h"
#include "settings/SettingsObject.h"

#include <cmath>

namespace {

using settings::gkey::DefaultedKey;

// The stored number, or the key's default (logged) when it reads as
// infinite: a gain past the range of a double must never reach the matrix.
double ReadNumber(settings::GlobalSettings &global, const DefaultedKey<double> &key)
{
    const double value = global.Get(key);
    // isfinite also rejects NaN, so a stored NaN falls back to the default as well.
    if (std::isfinite(value))
        return value;
    DebugLog("ColorCorrectionWindowCommander: \"%s\" is out of range, using %g", key.name, key.def);
    return key.def;
}

// An observer report: stored and written unless equal to what is held
// (a NaN never is); true when it changed.
bool Store(double &member, const DefaultedKey<double> &key, double value)
{
    if (value == member)
        return false;
    member = value;
    GetSettings()->GetGlobal()->Set(key, value);
    return true;
}

} // namespace

ColorCorrectionWindowCommander::ColorCorrectionWindowCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
{
    setKind(node_kind::ColorCorrectionWindowCommander);
}

ColorCorrectionWindowCommander::~ColorCorrectionWindowCommander()
{
    // The window was created without a parent, so only this delete frees it.
    delete m_window;
    m_window = nullptr;
}

void ColorCorrectionWindowCommander::initialize()
{
    auto global = GetSettings()->GetGlobal();
    // The enabled flag is taken as stored; only the four numbers go through ReadNumber.
    m_enabled = global->Get(settings::gkey::color_correction_enabled);
    m_generalFactor = ReadNumber(*global, settings::gkey::color_general_factor);
    m_lumaFactor = ReadNumber(*global, settings::gkey::color_luma_factor);
    m_chromaFactor = ReadNumber(*global, settings::gkey::color_chroma_factor);
    m_chromaAngleShift = ReadNumber(*global, settings::gkey::color_chroma_angle_shift);
    // Stored values take effect at start only when correction is enabled and the window is set to
    // be shown; otherwise the pipeline gets neutral gains.
    if (m_enabled && global->Get(settings::gkey::show_color_correction_window))
        SendCurrent();
    else
        SendNeutral();
    CommandTarget::initialize();
}

void ColorCorrectionWindowCommander::execCommand(Command *cmd)
{
    // Each handled id picks a member-function pointer; any other command returns before the log
    // scope is created, so only these four are logged.
    void (ColorCorrectionWindowCommander::*handle)(Command *) = nullptr;
    switch (cmd->type()) {
    case cmd_id::StartBroadcastFinishedCmd: handle = &ColorCorrectionWindowCommander::onStartBroadcastFinishedCmd; break;
    case cmd_id::StopBroadcastBeginCmd: handle = &ColorCorrectionWindowCommander::onStopBroadcastBeginCmd; break;
    case cmd_id::ShowColorCorrectionCmd: handle = &ColorCorrectionWindowCommander::onShowColorCorrectionCmd; break;
    case cmd_id::ShowWindowsCmd: handle = &ColorCorrectionWindowCommander::onShowWindowsCmd; break;
    default: return; // no children: nothing to pass on
    }
    ExecCommandLogScope log(this, cmd);
    (this->*handle)(cmd);
}

void ColorCorrectionWindowCommander::onShowColorCorrectionCmd(Command *)
{
    // The window is built on first show, with this commander as its observer and no parent; values
    // its constructor reports back go through the same Store comparison as user changes.
    if (!m_window)
        m_window = new ColorCorrectionWindow(this, m_enabled, m_generalFactor, m_lumaFactor, m_chromaFactor,
                                             m_chromaAngleShift, nullptr);
    m_window->setVisible(true);
    m_window->raise();
}

void ColorCorrectionWindowCommander::onShowWindowsCmd(Command *cmd)
{
    // The UI root has just shown the main window (its handler runs before
    // ours); an open colour window stays above it, or a start that opens
    // both would leave this one hidden behind the main window.
    if ((static_cast<ShowWindowsCmd *>(cmd)->m_mask & MAIN_WINDOW) && m_window && m_window->isVisible())
        m_window->raise();
}

void ColorCorrectionWindowCommander::onStopBroadcastBeginCmd(Command *)
{
    // The window is only hidden here, so it and its values remain for the next broadcast.
    if (m_window)
        m_window->setVisible(false);
}

void ColorCorrectionWindowCommander::onStartBroadcastFinishedCmd(Command *cmd)
{
    const bool show = GetSettings()->GetGlobal()->Get(settings::gkey::show_color_correction_window);
    // The stored correction and the window apply only when the setting asks for the window and the
    // broadcast actually went live; any other start resets to neutral.
    if (show && getGlobalCommander()->broadcast().state() == BS_LIVE) {
        if (m_enabled)
            SendCurrent();
        else
            SendNeutral();
        onShowColorCorrectionCmd(cmd);
        return;
    }
    SendNeutral();
}

void ColorCorrectionWindowCommander::OnEnabledChanged(bool enabled)
{
    // A repeated state is ignored, so settings are not rewritten and no command is sent.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    GetSettings()->GetGlobal()->Set(settings::gkey::color_correction_enabled, enabled);
    if (m_enabled)
        SendCurrent();
    else
        SendNeutral();
}

void ColorCorrectionWindowCommander::OnGeneralFactorChanged(double factor)
{
    if (Store(m_generalFactor, settings::gkey::color_general_factor, factor) && m_enabled)
        SendCurrent();
}

void ColorCorrectionWindowCommander::OnLumaFactorChanged(double factor)
{
    if (Store(m_lumaFactor, settings::gkey::color_luma_factor, factor) && m_enabled)
        SendCurrent();
}

void ColorCorrectionWindowCommander::OnChromaFactorChanged(double factor)
{
    if (Store(m_chromaFactor, settings::gkey::color_chroma_factor, factor) && m_enabled)
        SendCurrent();
}

void ColorCorrectionWindowCommander::OnChromaAngleShiftChanged(double radians)
{
    if (Store(m_chromaAngleShift, settings::gkey::color_chroma_angle_shift, radians) && m_enabled)
        SendCurrent();
}

void ColorCorrectionWindowCommander::SendCurrent()
{
    // The gains combine the general factor with each channel: general 1.5 with luma 0.5 sends
    // 0.75, and with chroma 1.2 sends 1.8. The shift passes through in radians unchanged.
    ColorCorrectionSettingsCmd cmd(m_generalFactor * m_lumaFactor, m_generalFactor * m_chromaFactor,
                                   m_chromaAngleShift, 0);
    getGlobalCommander()->execCommand(&cmd);
}

void ColorCorrectionWindowCommander::SendNeutral()
{
    // These are unit gains with no shift, the same command SendCurrent builds when all three
    // factors are 1.0 and the shift is 0.
    ColorCorrectionSettingsCmd cmd(1.0, 1.0, 0.0, 0);
    getGlobalCommander()->execCommand(&cmd);
}
