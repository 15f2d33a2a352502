/*
 * Holds one row per label pair of the debug statistics window and lookup helpers that turn a
 * caption text into a row, then into a Label on a given window. Each row names its labels by
 * pointer to member, so one table serves every window instance. A row applies to a window only
 * through w->* or w.*. FindDebugStatsRow matches the caption text; DebugStatsCaption and
 * DebugStatsValue build on it. Tests loop over kDebugStatsRows to check layout, or call the
 * helpers to read one label.
 */
#pragma once
// The debug statistics window's labels by caption, with the place each one
// should have: one table for the tests that read or check them.

#include "toolkit/Label.h"
#include "ui/main/DebugStatsWindow.h"

#include <cstring>

struct DebugStatsRow
{
    // Compared by strcmp and also the expected caption text, so lookups must use it exactly:
    // "CamQ" and the "3D…" captions have no colon.
    const char *caption;
    // Names the DebugStatsWindow field that holds the caption label; it is not a label by itself.
    Label *DebugStatsWindow::*captionLabel;
    Label *DebugStatsWindow::*valueLabel; // null: the caption carries the value
    // Top-left of the caption label in window coordinates; the value label shares y.
    int x, y;
    // Left edge of the value label; 0 and unused in the rows whose valueLabel is null.
    int valueX;
    int width; // of the caption
};

// 29 rows in five columns at x 10, 110, 190, 310 and 400. Rows run 16 apart from y 10 to 74, then
// one caption-only row at y 88 in the first four columns. That gives 29 caption and 25 value
// labels, 54 in all. Rows at y 88 reach y 104.
inline constexpr DebugStatsRow kDebugStatsRows[] = {
    {"Fps:", &DebugStatsWindow::m_lblFps, &DebugStatsWindow::m_valFps, 10, 10, 50, 128},
    {"Bdw:", &DebugStatsWindow::m_lblBdw, &DebugStatsWindow::m_valBdw, 10, 26, 50, 128},
    {"CamD:", &DebugStatsWindow::m_lblCamD, &DebugStatsWindow::m_valCamD, 10, 42, 50, 128},
    {"CamDl:", &DebugStatsWindow::m_lblCamDl, &DebugStatsWindow::m_valCamDl, 10, 58, 50, 128},
    {"CamQ", &DebugStatsWindow::m_lblCamQ, &DebugStatsWindow::m_valCamQ, 10, 74, 50, 128},
    {"SourceD:", &DebugStatsWindow::m_lblSourceD, nullptr, 10, 88, 0, 128},
    {"VEncQ:", &DebugStatsWindow::m_lblVEncQ, &DebugStatsWindow::m_valVEncQ, 110, 10, 155, 128},
    {"AEncQ:", &DebugStatsWindow::m_lblAEncQ, &DebugStatsWindow::m_valAEncQ, 110, 26, 155, 128},
    {"SyncVQ:", &DebugStatsWindow::m_lblSyncVQ, &DebugStatsWindow::m_valSyncVQ, 110, 42, 155, 128},
    {"SyncAQ:", &DebugStatsWindow::m_lblSyncAQ, &DebugStatsWindow::m_valSyncAQ, 110, 58, 155, 128},
    {"AudioQ:", &DebugStatsWindow::m_lblAudioQ, &DebugStatsWindow::m_valAudioQ, 110, 74, 155, 128},
    {"QSizeAll:", &DebugStatsWindow::m_lblQSizeAll, nullptr, 110, 88, 0, 128},
    {"Time:", &DebugStatsWindow::m_lblTime, &DebugStatsWindow::m_valTime, 190, 10, 230, 128},
    {"FpsB:", &DebugStatsWindow::m_lblFpsB, &DebugStatsWindow::m_valFpsB, 190, 26, 230, 128},
    {"Frame:", &DebugStatsWindow::m_lblFrame, &DebugStatsWindow::m_valFrame, 190, 42, 230, 128},
    {"Size:", &DebugStatsWindow::m_lblSize, &DebugStatsWindow::m_valSize, 190, 58, 230, 128},
    {"ProcQ:", &DebugStatsWindow::m_lblProcQ, &DebugStatsWindow::m_valProcQ, 190, 74, 230, 128},
    {"Mem-alloc:", &DebugStatsWindow::m_lblMemAlloc, nullptr, 190, 88, 0, 128},
    {"3Dasc", &DebugStatsWindow::m_lbl3Dasc, &DebugStatsWindow::m_val3Dasc, 310, 10, 365, 128},
    {"3DcamQ", &DebugStatsWindow::m_lbl3DcamQ, &DebugStatsWindow::m_val3DcamQ, 310, 26, 365, 128},
    {"3DdeskQ", &DebugStatsWindow::m_lbl3DdeskQ, &DebugStatsWindow::m_val3DdeskQ, 310, 42, 365, 128},
    {"3DcamD", &DebugStatsWindow::m_lbl3DcamD, &DebugStatsWindow::m_val3DcamD, 310, 58, 365, 128},
    {"3DdeskD", &DebugStatsWindow::m_lbl3DdeskD, &DebugStatsWindow::m_val3DdeskD, 310, 74, 365, 128},
    {"Mem-usage:", &DebugStatsWindow::m_lblMemUsage, nullptr, 310, 88, 0, 196},
    {"Vbitr:", &DebugStatsWindow::m_lblVbitr, &DebugStatsWindow::m_valVbitr, 400, 10, 430, 128},
    {"Abitr:", &DebugStatsWindow::m_lblAbitr, &DebugStatsWindow::m_valAbitr, 400, 26, 430, 128},
    {"NtVd:", &DebugStatsWindow::m_lblNtVd, &DebugStatsWindow::m_valNtVd, 400, 42, 430, 128},
    {"NtAd:", &DebugStatsWindow::m_lblNtAd, &DebugStatsWindow::m_valNtAd, 400, 58, 430, 128},
    {"NtTd:", &DebugStatsWindow::m_lblNtTd, &DebugStatsWindow::m_valNtTd, 400, 74, 430, 128},
};

// Linear scan that returns the first row whose caption matches, or null for an unknown caption.
// caption must not be null, since strcmp reads it. The returned pointer points into the static
// table and stays valid.
inline const DebugStatsRow *FindDebugStatsRow(const char *caption)
{
    for (const DebugStatsRow &row : kDebugStatsRows)
        if (std::strcmp(row.caption, caption) == 0)
            return &row;
    return nullptr;
}

// The label of that caption, or its value label (null for none or an
// unknown caption).
inline Label *DebugStatsCaption(const DebugStatsWindow *w, const char *caption)
{
    const DebugStatsRow *row = FindDebugStatsRow(caption);
    // w is dereferenced only when a row matches. The result is whatever Label pointer that window
    // currently holds in the field.
    return row ? w->*(row->captionLabel) : nullptr;
}
inline Label *DebugStatsValue(const DebugStatsWindow *w, const char *caption)
{
    const DebugStatsRow *row = FindDebugStatsRow(caption);
    // The null check on valueLabel comes first, so caption-only rows give null instead of applying
    // a null member pointer.
    return row && row->valueLabel ? w->*(row->valueLabel) : nullptr;
}
