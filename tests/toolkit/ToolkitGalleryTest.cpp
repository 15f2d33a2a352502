// A picture of the skinned widgets side by side, for a person to look at:
// build/screenshots/toolkit/gallery.png.

#include "tools/TextStyle.h"
#include "toolkit/ToolkitTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Label.h"
#include "toolkit/ProgressBar.h"
#include "toolkit/WindowImages.h"

#include <QApplication>
#include <QEnterEvent>
#include <gtest/gtest.h>

// Builds one dark 640x300 page of buttons, tabs, check boxes, a label and two progress bars, puts
// one button into hover, and saves a grab of the page. The only assertion is the grab's size, so a
// change in look shows up in the saved picture, not as a test failure.
TEST(ToolkitGallery, WidgetsInTheirStates)
{
    QWidget page;
    // DarkPage sets the geometry, a dark Window colour and auto-fill, so the grab has an opaque
    // background under the widgets.
    DarkPage(page, QRect(50, 50, 640, 300));

    const TextStyle &white = TextStyle::style_button_white_11;
    const TextStyle &grey = TextStyle::style_button_white_disable_11;
    // Every button gets the same four skin images and a fixed height of 26, and is parented to the
    // page, which deletes it at the end of the test. The caption callback runs after the geometry
    // is set.
    auto button = [&](int x, int y, int width, std::function<void(Button &)> caption) {
        auto *b = new Button(&page);
        b->setImages(":/res/transp/button/button.png", ":/res/transp/button/button_h.png",
                     ":/res/transp/button/button_p.png", ":/res/transp/button/button_d.png");
        b->setGeometry(x, y, width, 26);
        caption(*b);
        return b;
    };
    // Four states of each caption form, one row per form.
    const std::function<void(Button &)> forms[] = {
        [&](Button &b) { b.setTextStyled(QStringLiteral("OK"), &white, &grey); },
        [&](Button &b) { b.setTextStyled(QStringLiteral("Close"), &white, &grey, QStringLiteral(":/res/transp/close.png"), QString()); },
        [&](Button &b) { b.setTextStyled(QStringLiteral("Margins"), 20, 0, 0, 0, &white, &grey); },
        [&](Button &b) { b.setText(QStringLiteral("Qt text that is far too long")); },
    };
    Button *hover = nullptr;
    // Columns are the states normal, hover, pressed and disabled, and rows are the caption forms.
    // For example, x = 10 + state * 120 gives 10, 130, 250 and 370, so the four 110-wide columns
    // end at 480, and y = 10 + row * 34 puts the last row at 112.
    for (int row = 0; row < 4; ++row) {
        for (int state = 0; state < 4; ++state) {
            Button *b = button(10 + state * 120, 10 + row * 34, 110, forms[row]);
            // Hover is not set through setState. Only the row 0, column 1 button is kept, to be
            // hovered after show(), so column 1 of the other rows stays in its normal state.
            if (state == 1 && row == 0)
                hover = b;
            if (state == 2)
                b->setState(Button::Pressed);
            if (state == 3)
                b->setState(Button::Disabled);
        }
    }
    for (int i = 0; i < 3; ++i) {
        auto *tab = new EmbeddedButton(&page);
        tab->setImages(":/res/transp/button/button_blue_20h/normal.png", ":/res/transp/button/button_blue_20h/hight.png",
                       ":/res/transp/button/button_blue_20h/pressed.png", ":/res/transp/button/button_blue_20h/disabled.png");
        tab->setGeometry(10 + i * 90, 150, 80, 20);
        tab->setEmbeddedTextStyled(QStringLiteral("TAB %1").arg(i + 1), &TextStyle::style_tab_white_11, 0xFFFFFFFF,
                                   0xFFFFFFFF, 0xFFEAC81F, 0xFF333333);
        // Tab 2 is checked and tab 3 is disabled, so the checked and disabled looks sit next to a
        // plain tab.
        tab->setChecked(i == 1);
        tab->setEnabled(i != 2);
    }
    const char *box[] = {":/res/transp/button/check_box/check_box_C.png", ":/res/transp/button/check_box/check_box_C_H.png",
                         ":/res/transp/button/check_box/check_box_C_D.png", ":/res/transp/button/check_box/check_box_U.png",
                         ":/res/transp/button/check_box/check_box_U_H.png", ":/res/transp/button/check_box/check_box_U_D.png"};
    // i % 3 picks the column and i / 3 the row. Options 1 to 3 are checked on y 180 and options 4
    // to 6 are unchecked on y 204. The third of each row (i = 2 and 5) is disabled.
    for (int i = 0; i < 6; ++i) {
        auto *c = new CheckBox(&page);
        c->setGeometry(10 + (i % 3) * 150, 180 + (i / 3) * 24, 0, 0);
        c->setImages(box[0], box[1], box[2], box[3], box[4], box[5]);
        c->setTextStyled(QStringLiteral("Option %1").arg(i + 1), &TextStyle::style_check_box_gray);
        c->setChecked(i < 3);
        c->setEnabled(i % 3 != 2);
    }
    auto *label = new Label(&page);
    label->setGeometry(480, 150, 150, 40);
    label->setImage(PrepareGrayEditImage(150, 40));
    label->setText(QStringLiteral("  Label over an image"));
    auto *bar = new ProgressBar(&page);
    bar->move(10, 240);
    bar->setImage(QStringLiteral(":/res/transp/waitingwnd/progress_bar.png"));
    // The two bars are set to 60 and to 100.
    bar->value = 60;
    auto *empty = new ProgressBar(&page);
    empty->move(320, 240);
    empty->setImage(QStringLiteral(":/res/transp/waitingwnd/progress_bar.png"));
    empty->value = 100;

    page.show();
    // The enter event is sent only once the page is shown, so the mapped global point is valid.
    // The cursor is also put at the button's centre, so the hover look does not depend on which of
    // the two the button reads.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), hover->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(hover, &enter);
    PlaceCursor(hover, true);
    const QImage shot = page.grab().toImage();
    // The grab is the page's own size, as set by DarkPage.
    EXPECT_EQ(shot.size(), QSize(640, 300));
    SaveScreenshot(QStringLiteral("gallery"), shot);
}
