// The control bar's status message: one picture per condition the measure
// node reports, made once at initialisation and shown in the bar's status
// label. Main thread only; the pictures never change after they are made.

#include "ui/bar/BroadcastDialogCommander.h"

#include "Control/commands/StatsCommands.h"
#include "core/GlobalCommander.h"
#include "toolkit/Label.h"
#include "tools/TextStyle.h"
#include "ui/bar/BroadcastWindow.h"

#include <QPainter>

namespace {

// Every status picture is this tall whatever its icon or caption; the icon is drawn at the top
// left, so anything below this height is cut off.
constexpr int kStatusHeight = 13;
constexpr int kIconGap = 4;

// One status picture: the caption to translate, its text style and its icon, all pointing at
// locals of InitializeStatusImages that are used only while the lists are built.
struct StatusRow
{
    const char *text;
    const TextStyle *style;
    const QImage *icon;
};

} // namespace

// The picture is as wide as icon, gap and caption together, e.g. a 13-wide icon and a 100-wide
// caption give 117; a null icon has width 0, so the caption then starts 4 pixels in.
QImage BroadcastDialogCommander::GenerateStatusImage(const QString &text, const TextStyle &style, const QImage &icon)
{
    const QImage caption = style.GenerateTextImage(text);
    QImage picture(icon.width() + caption.width() + kIconGap, kStatusHeight, QImage::Format_ARGB32);
    // Filled transparent first so the parts neither image covers stay see-through in the label.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    if (!icon.isNull())
        p.drawImage(0, 0, icon);
    // Truncated toward zero, so a caption taller than the picture keeps its top.
    p.drawImage(icon.width() + kIconGap, (kStatusHeight - caption.height()) / 2, caption);
    return picture;
}

// Needs m_broadcastWindow already made, since the label is set at the end.
void BroadcastDialogCommander::InitializeStatusImages()
{
    const QImage perfect(QStringLiteral(":/res/transp/Icon/status_perfect.png"));
    const QImage warning(QStringLiteral(":/res/transp/Icon/status_warning.png"));
    const QImage error(QStringLiteral(":/res/transp/Icon/status_error.png"));
    const QImage infoYellow(QStringLiteral(":/res/transp/Icon/status_i_yellow.png"));
    const QImage infoGreen(QStringLiteral(":/res/transp/Icon/status_i_green.png"));
    const TextStyle &green = TextStyle::style_status_green;
    const TextStyle &red = TextStyle::style_status_red;
    const TextStyle &yellow = TextStyle::style_status_yellow;

    // Clears before filling, so a second call replaces each list instead of growing it.
    const auto build = [](std::vector<QImage> &list, std::initializer_list<StatusRow> rows) {
        list.clear();
        for (const StatusRow &r : rows)
            list.push_back(GenerateStatusImage(GlobalCommander::tr(r.text), *r.style, *r.icon));
    };
    build(m_statusImages3, {{"CPU ABOVE 80%", &yellow, &warning},
                            {"TRY CLOSING OTHER APPS", &yellow, &warning},
                            {"OR STOP AND LOWER QUALITY", &yellow, &warning}});
    build(m_statusImages2, {{"INTERNET TOO SLOW FOR QUALITY", &yellow, &warning},
                            {"AVOID SHARED CONNECTIONS", &yellow, &warning},
                            {"OR STOP AND LOWER QUALITY", &yellow, &warning}});
    build(m_statusImages4, {{"LOST INTERNET CONNECTION", &red, &error},
                            {"ATTEMPTING TO RECONNECT", &yellow, &infoYellow},
                            {"LOCAL MP4 STILL RECORDING", &green, &infoGreen}});
    build(m_statusImages1, {{"ANTI-LAG FEATURE TRIGGERED", &yellow, &warning},
                            {"REMOVED DELAY TO THE USER", &yellow, &warning},
                            {"LOCAL RECORDING IS COMPLETE", &yellow, &warning}});
    m_statusImage0 = GenerateStatusImage(GlobalCommander::tr("PERFECT STREAMING"), green, perfect);
    m_broadcastWindow->m_lblStatus->setImage(m_statusImage0);
}

// The code picks the list (0 is the single perfect picture) and the sequence cycles through it,
// e.g. code 4 with sequence 5 gives 5 % 2 = 1, "ATTEMPTING TO RECONNECT", without local recording,
// or 5 % 3 = 2, the recording line, with it.
void BroadcastDialogCommander::onBroadcastStatusMessageCmd(Command *cmd)
{
    const auto *status = static_cast<BroadcastStatusMessageCmd *>(cmd);
    // Both are unsigned on the wire: a negative code counts as above 4.
    const unsigned code = unsigned(status->m_status);
    const unsigned index = unsigned(status->m_sequence);
    Label *label = m_broadcastWindow->m_lblStatus;
    // A code above 4 keeps the label's current picture and only repaints it.
    if (code <= 4) {
        // Slot 0 is never read: code 0 stays on the perfect picture.
        const std::vector<QImage> *lists[] = {nullptr, &m_statusImages1, &m_statusImages2, &m_statusImages3,
                                              &m_statusImages4};
        const QImage *picture = &m_statusImage0;
        if (code > 0) {
            const std::vector<QImage> &list = *lists[code];
            // The third picture of a lost connection speaks of the local recording.
            const size_t count = code == 4 && !m_localRecording ? list.size() - 1 : list.size();
            // Relies on InitializeStatusImages having filled the lists, so count is at least 2.
            picture = &list[index % count];
        }
        label->setImage(*picture);
    }
    label->repaint();
}
