#pragma once
// Stand-in for the debug statistics window: a window of fixed size, not
// shown by its constructor, with the statistics captions and a value label
// ("0") beside each of those that have one. The four bottom-row captions
// carry their value in the caption itself. Its owner reaches the labels by
// caption and writes their texts; nothing else is here.
// Main thread only.

#include <QLabel>
#include <QString>
#include <QWidget>

#include <cstring>
#include <vector>

class DebugStatsWindow : public QWidget
{
public:
    DebugStatsWindow(int width, int height)
    {
        setWindowTitle(QStringLiteral("Tolvane Quillon - DebugStatsWindow"));
        setWindowIconText(QStringLiteral("DebugStatsWindow"));
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
        setGeometry(32, 32, width, height);
        setFixedSize(width, height);
        // Caption, its place, the value's column (0: no value label).
        const struct
        {
            const char *caption;
            int x, y, valueX;
        } rows[] = {
            {"Fps:", 10, 10, 50},     {"Bdw:", 10, 26, 50},      {"CamD:", 10, 42, 50},    {"CamDl:", 10, 58, 50},
            {"CamQ", 10, 74, 50},     {"SourceD:", 10, 88, 0},   {"VEncQ:", 110, 10, 155}, {"AEncQ:", 110, 26, 155},
            {"SyncVQ:", 110, 42, 155}, {"SyncAQ:", 110, 58, 155}, {"AudioQ:", 110, 74, 155}, {"QSizeAll:", 110, 88, 0},
            {"Time:", 190, 10, 230},  {"FpsB:", 190, 26, 230},   {"Frame:", 190, 42, 230}, {"Size:", 190, 58, 230},
            {"ProcQ:", 190, 74, 230}, {"Mem-alloc:", 190, 88, 0}, {"3Dasc", 310, 10, 365}, {"3DcamQ", 310, 26, 365},
            {"3DdeskQ", 310, 42, 365}, {"3DcamD", 310, 58, 365},  {"3DdeskD", 310, 74, 365}, {"Mem-usage:", 310, 88, 0},
            {"Vbitr:", 400, 10, 430}, {"Abitr:", 400, 26, 430},  {"NtVd:", 400, 42, 430},  {"NtAd:", 400, 58, 430},
            {"NtTd:", 400, 74, 430},
        };
        for (const auto &r : rows) {
            Row row{r.caption, Label(r.caption, r.x, r.y), nullptr};
            if (r.valueX)
                row.value = Label("0", r.valueX, r.y);
            m_rows.push_back(row);
        }
    }

    // The label of that caption, and the value label beside it (null for
    // the four bottom-row captions); null for an unknown caption.
    QLabel *captionLabel(const char *caption) const
    {
        const Row *row = Find(caption);
        return row ? row->caption : nullptr;
    }
    QLabel *valueLabel(const char *caption) const
    {
        const Row *row = Find(caption);
        return row ? row->value : nullptr;
    }

private:
    struct Row
    {
        const char *name;
        QLabel *caption; // child
        QLabel *value;   // child; null for none
    };

    QLabel *Label(const char *text, int x, int y)
    {
        auto *label = new QLabel(QString::fromLatin1(text), this);
        label->setGeometry(x, y, std::strcmp(text, "Mem-usage:") == 0 ? 196 : 128, 16);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }

    const Row *Find(const char *caption) const
    {
        for (const Row &row : m_rows)
            if (std::strcmp(row.name, caption) == 0)
                return &row;
        return nullptr;
    }

    std::vector<Row> m_rows;
};
