#pragma once
// What the tests of the control bar on real chains share: the main dialog
// as the bar's controller asks it (the hot-key controller, the main window)
// and a coloured card to send through the processing chain.

#include "Control/CommandIds.h"
#include "Control/CommandTarget.h"
#include "Control/VideoFrame.h"
#include "Control/commands/WindowCommands.h"
#include "tools/HotKeyControllerMac.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Answers the hot-key controller (48) and the main window (143).
class MainDialogAnswers : public CommandTarget
{
public:
    MainDialogAnswers() : CommandTarget(nullptr, "MainDialogAnswers", false) {}
    void execCommand(Command *cmd) override
    {
        if (cmd->type() == cmd_id::GetHotKeysControllerCmd)
            static_cast<GetHotKeysControllerCmd *>(cmd)->m_controller = &hotKeys;
        else if (cmd->type() == cmd_id::GetMainWindowCmd)
            static_cast<GetMainWindowCmd *>(cmd)->m_mainWindow = &mainWindow;
    }
    HotKeyControllerMac hotKeys;
    QWidget mainWindow;
};

// A card of four coloured quarters (top left, top right, bottom left,
// bottom right), so a picture shows which way up and round it arrived.
struct Card
{
    int width, height;
    QColor quarters[4];

    QColor at(int x, int y) const { return quarters[(y >= height / 2) * 2 + (x >= width / 2)]; }

    // As a captured RGB32 picture of that source kind (1 screen, 2 camera).
    VideoFrame *Frame(int kind, double time) const
    {
        auto *f = new VideoFrame(unsigned(width * height * 4), 0, true);
        f->m_format = VideoFrame::RGB32;
        f->m_source_type = kind;
        f->m_width = width;
        f->m_height = height;
        f->m_bytes_per_line = width * 4;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QColor c = at(x, y);
                const uint8_t px[4] = {uint8_t(c.blue()), uint8_t(c.green()), uint8_t(c.red()), 255};
                std::memcpy(f->GetData() + (size_t(y) * width + x) * 4, px, 4);
            }
        f->SetCreationTime(time);
        return f;
    }
};

inline bool Near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
        std::abs(a.blue() - b.blue()) <= tolerance;
}

// How what the widget shows differs from the card at place in a programme
// picture of that size: the first difference, or empty. Probes the middle
// and the outer corner of each quarter and the middle of each black bar
// beside or above the card.
inline std::string Mismatch(QWidget *widget, const Card &card, const QRect &place, const QSize &programme)
{
    const QImage shown = widget->grab().toImage();
    if (shown.isNull() || shown.width() < 8 || shown.height() < 8)
        return "nothing shown";
    struct Probe
    {
        QPoint at; // in the programme
        QColor want;
    };
    std::vector<Probe> probes;
    for (int q = 0; q < 4; ++q) {
        // The quarter's middle and its outer corner, a few pixels in.
        const int right = q % 2, bottom = q / 2;
        const int cx = card.width / 4 + right * card.width / 2;
        const int cy = card.height / 4 + bottom * card.height / 2;
        const int inX = std::max(2, card.width / 64), inY = std::max(2, card.height / 64);
        const int ex = right ? card.width - 1 - inX : inX;
        const int ey = bottom ? card.height - 1 - inY : inY;
        probes.push_back({place.topLeft() + QPoint(cx, cy), card.quarters[q]});
        probes.push_back({place.topLeft() + QPoint(ex, ey), card.quarters[q]});
    }
    const int w = programme.width(), h = programme.height();
    if (place.left() > 0) {
        probes.push_back({QPoint(place.left() / 2, h / 2), Qt::black});
        probes.push_back({QPoint(w - place.left() / 2, h / 2), Qt::black});
    }
    if (place.top() > 0) {
        probes.push_back({QPoint(w / 2, place.top() / 2), Qt::black});
        probes.push_back({QPoint(w / 2, h - place.top() / 2), Qt::black});
    }
    for (const Probe &p : probes) {
        const int x = int((p.at.x() + 0.5) * shown.width() / w);
        const int y = int((p.at.y() + 0.5) * shown.height() / h);
        const QColor got = shown.pixelColor(x, y);
        if (!Near(got, p.want))
            return "at " + std::to_string(p.at.x()) + "," + std::to_string(p.at.y()) + " shows " +
                got.name().toStdString() + " for " + p.want.name().toStdString();
    }
    return {};
}
