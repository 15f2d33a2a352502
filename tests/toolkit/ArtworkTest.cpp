// Every skin image the program names is compiled in at the size its row in
// the artwork table gives; states of one control differ.

#include "support/Screenshots.h"
#include "QuillonTestPaths.h"

#include <QFile>
#include <QPainter>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

// One line of the artwork table: the resource path, the size the image must have, and whether it
// must be opaque (no alpha channel).
struct Row
{
    QString path;
    QSize size;
    bool opaque;
};

// Reads the table from the source tree, splitting each line on runs of spaces and keeping only
// lines with at least three fields whose first field starts with ":/". Blank and other lines are
// skipped, and the result is empty when the file cannot be opened. For example, ":/res/a.png 16 16
// opaque" gives {":/res/a.png", 16x16, true}, while the same line without "opaque" gives false. A
// size field that is not a number becomes 0 through toInt.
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
    // An empty table means the file was missing or held no usable line; without this check the
    // loop below would pass with nothing tested.
    ASSERT_FALSE(rows.empty());
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        const QImage img(r.path);
        // An ASSERT inside the loop ends the whole test at the first image that fails to load, so
        // later rows are not checked.
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), r.size);
        // Opaque rows must load without an alpha channel and every other row must load with one.
        EXPECT_EQ(img.hasAlphaChannel(), !r.opaque);
    }
}

TEST(Artwork, StatesOfOneControlDiffer)
{
    // Each inner list holds one control's state images, relative to ":/res/transp/". Order inside
    // a list does not matter, because every pair is compared.
    const std::vector<std::vector<const char *>> sets = {
        {"button/button.png", "button/button_h.png", "button/button_p.png", "button/button_d.png"},
        {"button/button_blue_20h/normal.png", "button/button_blue_20h/hight.png", "button/button_blue_20h/pressed.png",
         "button/button_blue_20h/disabled.png"},
        {"close.png", "close_h.png", "close_p.png", "close_d.png"},
        {"button/check_box/check_box_C.png", "button/check_box/check_box_C_H.png", "button/check_box/check_box_C_D.png",
         "button/check_box/check_box_U.png"},
        {"combo_box/combo_box_n.png", "combo_box/combo_box_h.png", "combo_box/combo_box_p.png", "combo_box/combo_box_d.png"},
        {"scroll/v_small/scup.png", "scroll/v_small/scup_h.png", "scroll/v_small/scup_p.png", "scroll/v_small/scup_d.png"},
        {"main_wnd/live_screencast.png", "main_wnd/live_screencast_h.png", "main_wnd/live_screencast_p.png",
         "main_wnd/live_screencast_d.png"},
        {"button/TabCommon/common_tab.png", "button/TabCommon/common_tab_h.png", "button/TabCommon/common_tab_p.png",
         "button/TabCommon/common_tab_d.png"},
        {"button/camera/btn_camera.png", "button/camera/btn_camera_h.png", "button/camera/btn_camera_p.png",
         "button/camera/btn_camera_d.png"},
        {"button/button_hl/normal.png", "button/button_hl/hight.png", "button/button_hl/pressed.png",
         "button/button_hl/disabled.png"},
        {"minimize.png", "minimize_h.png", "minimize_p.png", "minimize_d.png"},
        {"button/Star/star_btn.png", "button/Star/star_btn_h.png", "button/Star/star_btn_p.png", "button/Star/star_btn_d.png"},
        {"combo_box/combo_box_video_n.png", "combo_box/combo_box_video_h.png", "combo_box/combo_box_video_p.png",
         "combo_box/combo_box_video_d.png"},
        // Three-state sets: the normal picture stands for the disabled one.
        {"button/screen/btn_screen.png", "button/screen/btn_screen_h.png", "button/screen/btn_screen_p.png"},
        {"button/game/btn_game.png", "button/game/btn_game_h.png", "button/game/btn_game_p.png"},
        {"combo_box/combobox_buttondown.png", "combo_box/combobox_buttondown_h.png", "combo_box/combobox_buttondown_p.png"},
        {"button/About/about_btn.png", "button/About/about_btn_h.png", "button/About/about_btn_p.png"},
        {"recording_ctls/btn_audio.png", "recording_ctls/btn_audio_hi.png", "recording_ctls/btn_audio_p.png"},
        {"slider/btn.png", "slider/btn_h.png", "slider/btn_p.png", "slider/btn_d.png"},
        {"vertical_slider_btn_n.png", "vertical_slider_btn_p.png", "vertical_slider_btn_h.png",
         "vertical_slider_btn_d.png"},
    };
    for (const auto &set : sets) {
        SCOPED_TRACE(set[0]);
        // Every pair is compared, so a set of four gives six checks and a set of three gives
        // three.
        const size_t n = set.size();
        std::vector<QImage> images;
        for (const char *name : set)
            images.emplace_back(QStringLiteral(":/res/transp/") + QLatin1String(name));
        // The centre pixel tells the state apart.
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j) {
                // The point comes from images[i]'s size and is read in both images: the centre
                // moved two rows down, e.g. (33, 15) for a 67x26 image.
                const QPoint c(images[i].width() / 2, images[i].height() / 2 + 2);
                EXPECT_NE(images[i].pixel(c), images[j].pixel(c)) << i << " vs " << j;
            }
    }
}

TEST(Artwork, TrayImagesDiffer)
{
    // Both frames of the tray blink must have the same size so that pixels compare one to one.
    const QImage on(QStringLiteral(":/res/transp/wrenmark-icon-mac-menubar-on.png"));
    const QImage off(QStringLiteral(":/res/transp/wrenmark-icon-mac-menubar-off.png"));
    ASSERT_EQ(on.size(), off.size());
    // The blink must show: a good share of the pixels differ.
    int differing = 0;
    for (int y = 0; y < on.height(); ++y)
        for (int x = 0; x < on.width(); ++x)
            differing += on.pixel(x, y) != off.pixel(x, y) ? 1 : 0;
    // More than a quarter of the pixels must differ, e.g. more than 64 of a 16x16 icon.
    EXPECT_GT(differing, on.width() * on.height() / 4);
}

// Lays every table image out on one sheet for a saved screenshot. Apart from what SaveScreenshot
// checks, nothing is asserted here.
TEST(Artwork, Gallery)
{
    const std::vector<Row> rows = ArtworkTable();
    // Rows of images left to right; the sheet is as tall as they need.
    const int width = 1200;
    std::vector<QPoint> at;
    int x = 8, y = 8, rowHeight = 0;
    for (const Row &r : rows) {
        // An image that would pass the right margin starts a new row: x returns to the left margin
        // and y moves down past the tallest image of the finished row plus an 8-pixel gap.
        if (x + r.size.width() > width - 8) {
            x = 8;
            y += rowHeight + 8;
            rowHeight = 0;
        }
        at.emplace_back(x, y);
        x += r.size.width() + 8;
        rowHeight = std::max(rowHeight, r.size.height());
    }
    // The sheet's height is the last row's top, plus that row's tallest image, plus the bottom
    // margin.
    QImage sheet(width, y + rowHeight + 8, QImage::Format_ARGB32);
    sheet.fill(QColor(0x60, 0x60, 0x68));
    QPainter p(&sheet);
    for (size_t i = 0; i < rows.size(); ++i)
        p.drawImage(at[i], QImage(rows[i].path));
    p.end();
    SaveScreenshot(QStringLiteral("artwork"), sheet);
}
