#pragma once
// ColorCorrectionWindowCommander: owns the user's colour correction (an
// enable flag, the general, luma and chroma factors and the chroma angle
// shift), keeps it in the global settings and hands it to the picture
// path's colour correction node as a ColorCorrectionSettingsCmd through the
// root: luma gain = general x luma factor, chroma gain = general x chroma
// factor, the shift in radians, luma standard 0. It observes the colour
// correction window, made on its first showing and kept, only shown and
// hidden afterwards, until the controller goes.
//
// The correction reaches a broadcast only while "show_color_correction_window"
// is set: then each start that finds the broadcast live sends the values
// (neutral ones when disabled) and opens the window; without it every start
// sends the neutral values. While the window is open every change is
// applied at once, live or not.
//
// A stored factor or shift that reads as infinite is taken as the key's
// default (logged) and never sent.
//
// Pins: none. Thread: none of its own; its handlers, the window and the
// observer calls run on the main thread (62 and 8 are sent there, 5 arrives
// posted; 25 comes from the UI root, which runs it there). Locks: none.

#include "Control/CommandTarget.h"
#include "ui/sources/ColorCorrectionWindow.h"

class ColorCorrectionWindowCommander : public CommandTarget, public ColorCorrectionWindow::IObserver
{
public:
    ColorCorrectionWindowCommander(CommandTarget *parent, const char *name);
    ~ColorCorrectionWindowCommander() override;

    void initialize() override;
    void execCommand(Command *cmd) override;

    void OnEnabledChanged(bool enabled) override;
    void OnGeneralFactorChanged(double factor) override;
    void OnLumaFactorChanged(double factor) override;
    void OnChromaFactorChanged(double factor) override;
    void OnChromaAngleShiftChanged(double radians) override;

    void onShowColorCorrectionCmd(Command *cmd);
    void onStopBroadcastBeginCmd(Command *cmd);
    void onStartBroadcastFinishedCmd(Command *cmd);
    void onShowWindowsCmd(Command *cmd);

    bool m_enabled = false;
    double m_generalFactor = 1.0;
    double m_lumaFactor = 1.0;
    double m_chromaFactor = 1.0;
    double m_chromaAngleShift = 0.0; // radians
    ColorCorrectionWindow *m_window = nullptr; // owned; made by the first show

private:
    void SendCurrent();
    void SendNeutral();
};
