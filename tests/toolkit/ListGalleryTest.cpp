// A picture of the list controls, for a person to look at:
// build/screenshots/toolkit/lists.png (an open combo box with marked,
// hovered and selected rows and its own scroll bar, scroll bars and
// sliders, the style-sheet combo boxes).

#include "toolkit/ToolkitTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/ComboBox.h"
#include "toolkit/ComboBoxDelegate.h"
#include "toolkit/DeviceListModel.h"
#include "toolkit/ScrollBar.h"
#include "toolkit/Slider.h"
#include "toolkit/StyledComboBox.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

// Builds one dark page that holds a skinned ComboBox with a delegate and twelve rows, two vertical
// ScrollBars, two horizontal Sliders and three style-sheet combo boxes. It opens the skinned list,
// hovers a row through a real mouse move and saves a grab of the page. Next it checks that every
// direct child lies inside the page. Last it opens the plain styled combo's popup, moves the
// current row down with a key and checks that the row's left and right edge columns stay dark. The
// combo's images and saved heights are set before rows are added, and correctListViewImage runs
// once all twelve rows are in.
TEST(ListGallery, OpenComboScrollBarsSlidersAndSheets)
{
    const QImage badge = Skin("button/sertified/sertified.png");
    // The normal and hovered badge images are registered before the combo and its delegate are
    // built.
    SetCertifiedBadges(badge, Skin("button/sertified/sertified_h.png"));
    QWidget page;
    // Gives the page its dark ground and its geometry, 740x360. Every child placed below must fit
    // in that rectangle, which the loop after the grab checks.
    DarkPage(page, QRect(30, 30, 740, 360));

    auto *combo = new ComboBox(&page);
    combo->setGeometry(10, 10, 260, 28);
    const QString s = QStringLiteral(":/res/transp/scroll/v_small/");
    // Three four-state image sets (scup, scdwn, scrub) followed by the track background. The
    // fourth scrub state reuses scrub_p.
    combo->setScrollImages(s + "scup.png", s + "scup_h.png", s + "scup_p.png", s + "scup_d.png", s + "scdwn.png", s + "scdwn_h.png",
                           s + "scdwn_p.png", s + "scdwn_d.png", s + "scrub.png", s + "scrub_h.png", s + "scrub_p.png",
                           s + "scrub_p.png", s + "scroll_small_bk.png");
    const QString face = QStringLiteral(":/res/transp/combo_box/combobox_new");
    combo->setButtonImages(face + ".png", face + "_h.png", face + "_p.png", face + "_d.png");
    combo->setListViewImage(QStringLiteral(":/res/transp/CustomWindow/edit.png"));
    combo->saveHeights();
    combo->setListViewVisible(false);
    auto *delegate = new ComboBoxDelegate(&page);
    combo->m_listView->setItemDelegate(delegate);
    QPixmap mark(4, 4);
    mark.fill(Qt::white);
    for (int i = 0; i < 12; ++i) {
        // Rows 1, 4, 7 and 10 get an icon and use the icon form of addItem; the other eight use
        // the text-and-data form.
        if (i % 3 == 1)
            combo->addItem(QStringLiteral("Certified camera %1").arg(i), QIcon(mark), QStringLiteral("c%1").arg(i));
        else
            combo->addItem(QStringLiteral("Camera %1").arg(i), QStringLiteral("d%1").arg(i));
    }
    combo->correctListViewImage();
    // The face's caption as the main window sets its list's: inside the
    // face, clear of its edges, white Arial.
    combo->m_button->textOffsetX = 10;
    combo->m_button->textOffsetY = 12;
    combo->m_button->color = Qt::white;
    QFont caption(QStringLiteral("Arial"));
    caption.setBold(true);
    caption.setPixelSize(12);
    combo->m_button->font = caption;
    // Row 1 is one of the rows with an icon, so the face shows such a row as the current item.
    combo->setCurrentRow(1);

    for (int i = 0; i < 2; ++i) {
        auto *bar = new ScrollBar(Qt::Vertical, &page);
        // The two bars stand 40 pixels apart, at x 300 and 340. The second gets sliderPressed
        // emitted by hand so the picture shows its pressed state with no mouse.
        bar->setGeometry(300 + i * 40, 10, 21, 150);
        bar->setTopLeftImage(s + "scup.png", s + "scup_h.png", s + "scup_p.png", s + "scup_d.png");
        bar->setBottomRightImage(s + "scdwn.png", s + "scdwn_h.png", s + "scdwn_p.png", s + "scdwn_d.png");
        bar->setCarriageImage(s + "scrub.png", s + "scrub_h.png", s + "scrub_p.png", s + "scrub_p.png");
        bar->setBackgroundImage(s + "scroll_small_bk.png");
        if (i == 1)
            emit bar->sliderPressed();
    }
    for (int i = 0; i < 2; ++i) {
        auto *slider = new Slider(Qt::Horizontal, &page);
        // The sliders run from x 420 to 721, inside the 740-pixel page. Their values are 30 and
        // 70, and only the first is enabled.
        slider->setGeometry(420, 20 + i * 30, 301, 20);
        slider->setBackgroundImage(QStringLiteral(":/res/transp/waitingwnd/progress_bar.png"));
        slider->setCarriageImage(s + "scrub.png", s + "scrub_h.png", s + "scrub_p.png", s + "scrub_p.png");
        slider->setValue(30 + 40 * i);
        slider->setEnabled(i == 0);
    }
    // The bool argument chooses a non-editable (false) or an editable (true) combo box.
    QComboBox *plain = ComboBoxCreateWithStyle(&page, false);
    plain->setGeometry(420, 120, 160, 22);
    plain->addItems({QStringLiteral("Normal Quality"), QStringLiteral("HD Quality")});
    QComboBox *editable = ComboBoxCreateWithStyle(&page, true);
    editable->setGeometry(420, 160, 160, 20);
    editable->addItem(QStringLiteral("rtmp://127.0.0.1/live"));
    QComboBoxRightIcon *big = ComboBoxCreateWithStyleBigRight(&page, false);
    big->setGeometry(420, 200, 200, 28);
    QPixmap icon(24, 24);
    icon.fill(QColor(0x2f, 0x9d, 0xf0));
    big->addItem(QIcon(icon), QStringLiteral("My event"));

    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Opens the skinned list as a press on the face's button would, once the page has been
    // exposed.
    combo->btnShowListViewPressed();
    // Hover row 1 (marked) through a real mouse move over the list.
    const QRect hoverRect = combo->m_listView->visualRect(combo->model()->index(3, 0));
    QTest::mouseMove(combo->m_listView->viewport(), hoverRect.center());
    const QImage shot = page.grab().toImage();
    EXPECT_TRUE(combo->m_listView->isVisible());
    // Regression: the sliders ran off the picture's right edge.
    for (QWidget *w : page.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Direct children only, so widgets inside the combo box are not measured against the page.
        SCOPED_TRACE(w->metaObject()->className());
        EXPECT_TRUE(page.rect().contains(w->geometry())) << w->x() + w->width() << " of " << page.width();
    }
    SaveScreenshot(QStringLiteral("lists"), shot);

    combo->setListViewVisible(false);
    // Two more rows give the popup four entries. The key press below moves the current row from
    // the first entry to the second.
    plain->addItems({QStringLiteral("Mobile Quality"), QStringLiteral("Low Quality")});
    plain->setFocus();
    plain->showPopup();
    // The popup's top-level window is what gets exposed and grabbed.
    QWidget *popup = plain->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    QTest::keyClick(plain->view(), Qt::Key_Down);
    const QImage open = popup->grab().toImage();
    SaveScreenshot(QStringLiteral("styled_list_open"), open);
    // Regression: the current row wore the plain style's dotted focus frame.
    // Its left and right edges show the list's own dark ground only.
    const QModelIndex current = plain->view()->currentIndex();
    ASSERT_TRUE(current.isValid());
    // visualRect is in the viewport's coordinates; mapTo shifts it into the popup window's
    // coordinates, which the grab uses.
    const QRect row = plain->view()->visualRect(current).translated(plain->view()->viewport()->mapTo(popup, QPoint()));
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x : {row.left(), row.right()}) {
            const QColor c = open.pixelColor(x, y);
            // A largest channel under 40 counts as the list's dark ground. A frame drawn on the
            // row's edge would be brighter.
            EXPECT_TRUE(std::max({c.red(), c.green(), c.blue()}) < 40) << x << "," << y << " " << c.name().toStdString();
        }
    plain->hidePopup();
}
