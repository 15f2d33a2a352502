#pragma once
// DebugStatsWindow: a plain top-level window of small labels showing the
// live internals of a broadcast (frame rates, queue lengths, drops,
// bitrates, output size, memory). A passive view: it makes its 29 caption
// and 25 value labels and nothing else. Its owner, MainDialogCommander,
// creates it hidden, shows and hides it, and writes every text in its
// format straight into the labels; the window has no setter of its own.
//
// The four captions of the bottom row carry their value in the caption
// itself and have no value label. Labels past the right edge are cut there.
// Main thread only.

#include <QFont>
#include <QPalette>
#include <QWidget>

class Label;

class DebugStatsWindow : public QWidget
{
    Q_OBJECT
public:
    DebugStatsWindow(int width, int height);
    ~DebugStatsWindow() override;

    // A label at that place and size with that text, in the window's font
    // and palette, aligned left and top.
    Label *CreateLabel(int x, int y, int width, int height, const char *text);

    QFont m_font;
    QPalette m_palette;

    // Captions (owned).
    Label *m_lblVEncQ = nullptr;
    Label *m_lblAEncQ = nullptr;
    Label *m_lblProcQ = nullptr;
    Label *m_lblSyncVQ = nullptr;
    Label *m_lblSyncAQ = nullptr;
    Label *m_lblAudioQ = nullptr;
    Label *m_lblFps = nullptr;
    Label *m_lblBdw = nullptr;
    Label *m_lblCamD = nullptr;
    Label *m_lblCamDl = nullptr;
    Label *m_lblCamQ = nullptr;
    Label *m_lblSourceD = nullptr; // "SourceD: %1"
    Label *m_lblFpsB = nullptr;
    Label *m_lblFrame = nullptr;
    Label *m_lblSize = nullptr;
    Label *m_lblTime = nullptr;
    Label *m_lbl3Dasc = nullptr;
    Label *m_lbl3DcamQ = nullptr;
    Label *m_lbl3DdeskQ = nullptr;
    Label *m_lbl3DcamD = nullptr;
    Label *m_lbl3DdeskD = nullptr;
    // Their values (owned).
    Label *m_valVEncQ = nullptr;
    Label *m_valAEncQ = nullptr;
    Label *m_valProcQ = nullptr;
    Label *m_valSyncVQ = nullptr;
    Label *m_valSyncAQ = nullptr;
    Label *m_valAudioQ = nullptr;
    Label *m_valFps = nullptr;
    Label *m_valBdw = nullptr;
    Label *m_valCamD = nullptr;
    Label *m_valCamDl = nullptr;
    Label *m_valCamQ = nullptr;
    Label *m_valFpsB = nullptr;
    Label *m_valFrame = nullptr;
    Label *m_valSize = nullptr;
    Label *m_valTime = nullptr;
    Label *m_val3Dasc = nullptr;
    Label *m_val3DcamQ = nullptr;
    Label *m_val3DdeskQ = nullptr;
    Label *m_val3DcamD = nullptr;
    Label *m_val3DdeskD = nullptr;
    // Bitrates (owned).
    Label *m_lblVbitr = nullptr;
    Label *m_lblAbitr = nullptr;
    Label *m_valVbitr = nullptr;
    Label *m_valAbitr = nullptr;
    // Packets skipped for a slow connection (owned).
    Label *m_lblNtVd = nullptr;
    Label *m_lblNtAd = nullptr;
    Label *m_lblNtTd = nullptr;
    Label *m_valNtVd = nullptr;
    Label *m_valNtAd = nullptr;
    Label *m_valNtTd = nullptr;
    // Captions that carry their value (owned).
    Label *m_lblQSizeAll = nullptr; // "QSizeAll: %1"
    Label *m_lblMemAlloc = nullptr; // "Mem-alloc: %1M"
    Label *m_lblMemUsage = nullptr; // "Mem-usage: %1M/%2M"
};
