/*
 * Builds a small parentless statistics window made entirely of labels at fixed positions. Each
 * figure gets a caption label and a value label, and each value starts as "0". The captions are
 * laid out in five columns, at x 10, 110, 190, 310 and 400. Every label shares one font and
 * palette, set before the first label is created, and each is kept in its own member. The
 * destructor deletes the direct Label children.
 */
#include "ui/main/DebugStatsWindow.h"

#include "toolkit/Label.h"
#include "tools/Fonts.h"

namespace {

// Wider than the column spacing: a caption at x 10 reaches 137, past its value at 50. Labels
// therefore overlap, and a sibling created later is drawn over an earlier one.
constexpr int kLabelWidth = 128;
constexpr int kWideLabelWidth = 196; // "Mem-usage:" holds two figures
// Rows step by 16 from y 10 to 74; the last row sits at 88, only 14 below.
constexpr int kLabelHeight = 16;

} // namespace

DebugStatsWindow::DebugStatsWindow(int width, int height) : QWidget(nullptr)
{
    setGeometry(32, 32, width, height);
    setWindowIconText(QStringLiteral("DebugStatsWindow"));
    setWindowTitle(QStringLiteral("Tolvane Quillon - DebugStatsWindow"));
    // A title bar with a minimise button only: the owner alone hides it.
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    // The fixed size equals the requested one, so the window cannot be resized.
    setFixedSize(width, height);

    m_font = QFont(QStringLiteral("Arial"));
    m_font.setWeight(Qt4FontWeight(50));
    m_font.setPixelSize(12);
    // Text stays black whether or not the window has focus; disabled text is mid grey.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        m_palette.setColor(group, QPalette::WindowText, Qt::black);
    m_palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));

    const int h = kLabelHeight;
    m_lblFps = CreateLabel(10, 10, kLabelWidth, h, "Fps:");
    m_valFps = CreateLabel(50, 10, kLabelWidth, h, "0");
    m_lblBdw = CreateLabel(10, 26, kLabelWidth, h, "Bdw:");
    m_valBdw = CreateLabel(50, 26, kLabelWidth, h, "0");
    m_lblCamD = CreateLabel(10, 42, kLabelWidth, h, "CamD:");
    m_valCamD = CreateLabel(50, 42, kLabelWidth, h, "0");
    m_lblCamDl = CreateLabel(10, 58, kLabelWidth, h, "CamDl:");
    m_valCamDl = CreateLabel(50, 58, kLabelWidth, h, "0");
    m_lblCamQ = CreateLabel(10, 74, kLabelWidth, h, "CamQ");
    m_valCamQ = CreateLabel(50, 74, kLabelWidth, h, "0");
    // The y 88 row holds captions only: SourceD, QSizeAll and Mem-alloc get no value label.
    m_lblSourceD = CreateLabel(10, 88, kLabelWidth, h, "SourceD:");

    m_lblVEncQ = CreateLabel(110, 10, kLabelWidth, h, "VEncQ:");
    m_valVEncQ = CreateLabel(155, 10, kLabelWidth, h, "0");
    m_lblAEncQ = CreateLabel(110, 26, kLabelWidth, h, "AEncQ:");
    m_valAEncQ = CreateLabel(155, 26, kLabelWidth, h, "0");
    m_lblSyncVQ = CreateLabel(110, 42, kLabelWidth, h, "SyncVQ:");
    m_valSyncVQ = CreateLabel(155, 42, kLabelWidth, h, "0");
    m_lblSyncAQ = CreateLabel(110, 58, kLabelWidth, h, "SyncAQ:");
    m_valSyncAQ = CreateLabel(155, 58, kLabelWidth, h, "0");
    m_lblAudioQ = CreateLabel(110, 74, kLabelWidth, h, "AudioQ:");
    m_valAudioQ = CreateLabel(155, 74, kLabelWidth, h, "0");
    m_lblQSizeAll = CreateLabel(110, 88, kLabelWidth, h, "QSizeAll:");

    m_lblTime = CreateLabel(190, 10, kLabelWidth, h, "Time:");
    m_valTime = CreateLabel(230, 10, kLabelWidth, h, "0");
    m_lblFpsB = CreateLabel(190, 26, kLabelWidth, h, "FpsB:");
    m_valFpsB = CreateLabel(230, 26, kLabelWidth, h, "0");
    m_lblFrame = CreateLabel(190, 42, kLabelWidth, h, "Frame:");
    m_valFrame = CreateLabel(230, 42, kLabelWidth, h, "0");
    m_lblSize = CreateLabel(190, 58, kLabelWidth, h, "Size:");
    m_valSize = CreateLabel(230, 58, kLabelWidth, h, "0");
    m_lblProcQ = CreateLabel(190, 74, kLabelWidth, h, "ProcQ:");
    m_valProcQ = CreateLabel(230, 74, kLabelWidth, h, "0");
    m_lblMemAlloc = CreateLabel(190, 88, kLabelWidth, h, "Mem-alloc:");

    m_lbl3Dasc = CreateLabel(310, 10, kLabelWidth, h, "3Dasc");
    m_val3Dasc = CreateLabel(365, 10, kLabelWidth, h, "0");
    m_lbl3DcamQ = CreateLabel(310, 26, kLabelWidth, h, "3DcamQ");
    m_val3DcamQ = CreateLabel(365, 26, kLabelWidth, h, "0");
    m_lbl3DdeskQ = CreateLabel(310, 42, kLabelWidth, h, "3DdeskQ");
    m_val3DdeskQ = CreateLabel(365, 42, kLabelWidth, h, "0");
    m_lbl3DcamD = CreateLabel(310, 58, kLabelWidth, h, "3DcamD");
    m_val3DcamD = CreateLabel(365, 58, kLabelWidth, h, "0");
    m_lbl3DdeskD = CreateLabel(310, 74, kLabelWidth, h, "3DdeskD");
    m_val3DdeskD = CreateLabel(365, 74, kLabelWidth, h, "0");

    m_lblVbitr = CreateLabel(400, 10, kLabelWidth, h, "Vbitr:");
    m_valVbitr = CreateLabel(430, 10, kLabelWidth, h, "0");
    m_lblAbitr = CreateLabel(400, 26, kLabelWidth, h, "Abitr:");
    m_valAbitr = CreateLabel(430, 26, kLabelWidth, h, "0");
    m_lblNtVd = CreateLabel(400, 42, kLabelWidth, h, "NtVd:");
    m_valNtVd = CreateLabel(430, 42, kLabelWidth, h, "0");
    m_lblNtAd = CreateLabel(400, 58, kLabelWidth, h, "NtAd:");
    m_valNtAd = CreateLabel(430, 58, kLabelWidth, h, "0");
    m_lblNtTd = CreateLabel(400, 74, kLabelWidth, h, "NtTd:");
    m_valNtTd = CreateLabel(430, 74, kLabelWidth, h, "0");

    // At x 310 and 196 wide, this caption reaches x 505, spanning the fourth and fifth columns.
    m_lblMemUsage = CreateLabel(310, 88, kWideLabelWidth, h, "Mem-usage:");
}

DebugStatsWindow::~DebugStatsWindow()
{
    // findChildren returns a list of the direct children at the time of the call, which covers
    // every label CreateLabel made. Each deletion removes a label from the window's children, so
    // the QWidget destructor does not delete them again.
    qDeleteAll(findChildren<Label *>(Qt::FindDirectChildrenOnly));
}

// Uses m_font and m_palette as they stand, so both must be set before the first call, as the
// constructor does. The text is read as Latin-1.
Label *DebugStatsWindow::CreateLabel(int x, int y, int width, int height, const char *text)
{
    auto *label = new Label(this);
    label->setGeometry(x, y, width, height);
    label->setText(QString::fromLatin1(text));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(m_font);
    label->setPalette(m_palette);
    return label;
}
