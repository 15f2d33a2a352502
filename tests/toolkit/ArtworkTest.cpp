// Every skin image the program names is compiled in at the size its row in
// the artwork table gives; states of one control differ.

#include "support/Screenshots.h"
#include "QuillonTestPaths.h"

#include <QFile>
#include <QPainter>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

struct Row
{
    QString path;
    QSize size;
    bool opaque;
};

std::vector<Row> ArtworkTable()
{
    std::vector<Row> rows;
    QFile f(QStringLiteral(QUILLON_TEST_SOURCE_DIR "/resources/artwork/artwork.txt"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList c = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (c.size() >= 3 && c[0].startsWith(QLatin1String(":/")))
            rows.push_back({c[0], QSize(c[1].toInt(), c[2].toInt()), c.size() > 3 && c[3] == QLatin1String("opaque")});
    }
    return rows;
}

} // namespace

TEST(Artwork, EveryPathLoadsAtItsSize)
{
    const std::vector<Row> rows = ArtworkTable();
    ASSERT_FALSE(rows.empty());
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        const QImage img(r.path);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), r.size);
        EXPECT_EQ(img.hasAlphaChannel(), !r.opaque);
    }
}

TEST(Artwork, StatesOfOneControlDiffer)
{
    const char *sets[][4] = {
        {"button/button.png", "button/button_h.png", "button/button_p.png", "button/button_d.png"},
        {"button/button_blue_20h/normal.png", "button/button_blue_20h/hight.png", "button/button_blue_20h/pressed.png",
         "button/button_blue_20h/disabled.png"},
        {"close.png", "close_h.png", "close_p.png", "close_d.png"},
        {"button/check_box/check_box_C.png", "button/check_box/check_box_C_H.png", "button/check_box/check_box_C_D.png",
         "button/check_box/check_box_U.png"},
        {"combo_box/combo_box_n.png", "combo_box/combo_box_h.png", "combo_box/combo_box_p.png", "combo_box/combo_box_d.png"},
        {"scroll/v_small/scup.png", "scroll/v_small/scup_h.png", "scroll/v_small/scup_p.png", "scroll/v_small/scup_d.png"},
    };
    for (const auto &set : sets) {
        SCOPED_TRACE(set[0]);
        QImage images[4];
        for (int i = 0; i < 4; ++i)
            images[i] = QImage(QStringLiteral(":/res/transp/") + QLatin1String(set[i]));
        // The centre pixel tells the state apart.
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) {
                const QPoint c(images[i].width() / 2, images[i].height() / 2 + 2);
                EXPECT_NE(images[i].pixel(c), images[j].pixel(c)) << i << " vs " << j;
            }
    }
}

TEST(Artwork, Gallery)
{
    const std::vector<Row> rows = ArtworkTable();
    QImage sheet(820, 560, QImage::Format_ARGB32);
    sheet.fill(QColor(0x60, 0x60, 0x68));
    QPainter p(&sheet);
    int x = 8, y = 8, rowHeight = 0;
    for (const Row &r : rows) {
        const QImage img(r.path);
        if (x + img.width() > sheet.width() - 8) {
            x = 8;
            y += rowHeight + 8;
            rowHeight = 0;
        }
        p.drawImage(x, y, img);
        x += img.width() + 8;
        rowHeight = std::max(rowHeight, img.height());
    }
    p.end();
    SaveScreenshot(QStringLiteral("artwork"), sheet);
}
