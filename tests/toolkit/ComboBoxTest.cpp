/*
 * Tests ComboBox by reading its members (face button, list view, heights, list image) while
 * driving it with QTest mouse clicks and directly sent events. Fixture repeats one setup order:
 * optional scroll bar images, face images, list image, saveHeights, hidden list, three rows added
 * through three addItem overloads, correctListViewImage, then showing and activating the window so
 * that focus can move. open() reads the list view's visibility and clickFace clicks the face
 * button. The static image-fitting functions are tested directly on synthetic images with no
 * widget involved.
 */
#include "toolkit/ComboBox.h"

#include "support/LogCapture.h"
#include "toolkit/ToolkitTestSupport.h"
#include "toolkit/ComboBoxDelegate.h"
#include "toolkit/DeviceListModel.h"
#include "toolkit/ScrollBar.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Counter
{
    // Bound into an EventHandler so the test can count how often the item-selected hook runs.
    void hit() { ++count; }
    int count = 0;
};

// Base path of the face images; the _h, _p and _d variants are formed by appending a suffix.
const QString kSkin = QStringLiteral(":/res/transp/combo_box/combobox_new");

// A window holding a skinned, closed combo box with three rows, the way the
// main window sets one up.
struct Fixture
{
    QWidget window;
    ComboBox *box;
    QLineEdit *other;

    // Passing false skips setScrollImages, which changes how the list height is derived (see
    // RefitsFromRowsOrFromItsOwnBar).
    explicit Fixture(bool ownScrollBar = true)
    {
        window.setGeometry(50, 50, 400, 400);
        other = new QLineEdit(&window);
        other->setGeometry(10, 350, 100, 20);
        box = new ComboBox(&window);
        box->setGeometry(10, 10, 160, 28);
        if (ownScrollBar) {
            const QString s = QStringLiteral(":/res/transp/scroll/v_small/");
            box->setScrollImages(s + "scup.png", s + "scup_h.png", s + "scup_p.png", s + "scup_d.png", s + "scdwn.png",
                                 s + "scdwn_h.png", s + "scdwn_p.png", s + "scdwn_d.png", s + "scrub.png", s + "scrub_h.png",
                                 s + "scrub_p.png", s + "scrub_p.png", s + "scroll_small_bk.png");
        }
        box->setButtonImages(kSkin + ".png", kSkin + "_h.png", kSkin + "_p.png", kSkin + "_d.png");
        box->setListViewImage(QStringLiteral(":/res/transp/CustomWindow/edit.png"));
        // saveHeights runs once the images are set and before the list is hidden and filled;
        // correctListViewImage comes only after the rows exist, because the list image height
        // depends on the row heights.
        box->saveHeights();
        box->setListViewVisible(false);
        QPixmap red(8, 8);
        red.fill(Qt::red);
        QIcon icon(red);
        box->addItem(QStringLiteral("Camera"), QStringLiteral("cam"));
        // Rows 1 and 2 carry an icon through different argument orders; row 0 has none, which the
        // caption-overlay checks rely on.
        box->addItem(icon, QStringLiteral("Screen"), QStringLiteral("screen"));
        box->addItem(QStringLiteral("Card"), QIcon(red), QStringLiteral("card"));
        box->correctListViewImage();
        // Showing and activating the window gives the box real focus, which the "focus moves away"
        // close case needs; the wait's result is discarded.
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowActive(&window);
    }
    // The list counts as open whenever its view is not hidden.
    bool open() const { return !box->m_listView->isHidden(); }
    void clickFace() { QTest::mouseClick(box->m_button, Qt::LeftButton, {}, QPoint(20, 10)); }
};

} // namespace

TEST(ComboBox, OpensAndClosesByItsRules)
{
    // Each case builds a fresh fixture, opens it and closes it in a different way.
    struct Case { const char *name; std::function<void(Fixture &)> close; };
    const Case cases[] = {
        {"face pressed again", [](Fixture &f) { f.clickFace(); }},
        {"mouse leaves", [](Fixture &f) { QEvent leave(QEvent::Leave); QApplication::sendEvent(f.box, &leave); }},
        {"focus moves away", [](Fixture &f) { f.other->setFocus(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        EXPECT_FALSE(f.open());
        // When closed, the widget is exactly the size of its face; when open, it grows to the list
        // width and the open height.
        EXPECT_EQ(f.box->size(), f.box->m_button->size());
        f.clickFace();
        ASSERT_TRUE(f.open());
        EXPECT_EQ(f.box->size(), QSize(f.box->m_listWidth, f.box->m_openHeight));
        // Opening gives the box focus, so moving focus elsewhere can close it.
        EXPECT_TRUE(f.box->hasFocus());
        c.close(f);
        // Processing events lets any queued handling run before checking, so a close that reopens
        // itself would be caught.
        QCoreApplication::processEvents();
        EXPECT_FALSE(f.open()) << "closed, not reopened";
        EXPECT_EQ(f.box->size(), f.box->m_button->size());
    }
}

TEST(ComboBox, ClickingAnItemSetsTheFaceAndRunsTheHook)
{
    Fixture f;
    Counter picked;
    // m_itemSelectedEvent is given the address of a stack object, so the hook must outlive every
    // pick below.
    EventHandler<Counter> hook(&picked, &Counter::hit);
    f.box->m_itemSelectedEvent = &hook;
    // Opens the list first, then clicks the centre of the row's visual rectangle in viewport
    // coordinates.
    auto pick = [&](int row) {
        f.clickFace();
        const QModelIndex index = f.box->model()->index(row, 0);
        const QPoint at = f.box->m_listView->visualRect(index).center();
        QTest::mouseClick(f.box->m_listView->viewport(), Qt::LeftButton, {}, at);
    };
    pick(1);
    EXPECT_EQ(picked.count, 1);
    EXPECT_FALSE(f.open());
    EXPECT_EQ(f.box->m_button->text(), QStringLiteral("Screen"));
    EXPECT_FALSE(f.box->m_button->captionImage.isNull());
    // boundedTo leaves the size unchanged only when it fits within 25 x 17, so this checks the
    // caption image is no larger than that.
    EXPECT_EQ(f.box->m_button->captionImage.size().boundedTo(QSize(25, 17)), f.box->m_button->captionImage.size());
    EXPECT_EQ(QPoint(f.box->m_button->captionX, f.box->m_button->captionY), QPoint(185, 5));
    EXPECT_EQ(f.box->currentRow(), 1);
    EXPECT_EQ(f.box->currentId(), QStringLiteral("screen"));
    pick(0);
    EXPECT_TRUE(f.box->m_button->captionImage.isNull()) << "a row without an icon removes the overlay";
    EXPECT_EQ(picked.count, 2);
}

TEST(ComboBox, RowApiEdges)
{
    Fixture f;
    f.box->setCurrentRow(2);
    EXPECT_EQ(f.box->m_button->text(), QStringLiteral("Card"));
    // Row 3 is one past the last of the three rows.
    f.box->setCurrentRow(3);
    EXPECT_EQ(f.box->currentRow(), 2) << "past the last row changes nothing";
    // -1 is accepted and clears both the current row and the face text.
    f.box->setCurrentRow(-1);
    EXPECT_EQ(f.box->currentRow(), -1);
    EXPECT_TRUE(f.box->m_button->text().isEmpty());
    f.box->setCurrentRow(QStringLiteral("cam"));
    EXPECT_EQ(f.box->currentRow(), 0);
    // An id that no row has leaves the current row unchanged.
    f.box->setCurrentRow(QStringLiteral("nothing"));
    EXPECT_EQ(f.box->currentRow(), 0);
    QString text, id;
    EXPECT_TRUE(f.box->getItem(1, text, id));
    EXPECT_EQ(text, QStringLiteral("Screen"));
    EXPECT_EQ(id, QStringLiteral("screen"));
    // getItem rejects rows past either end.
    EXPECT_FALSE(f.box->getItem(3, text, id));
    EXPECT_FALSE(f.box->getItem(-1, text, id));
    f.box->removeItem(0);
    EXPECT_EQ(f.box->model()->rowCount(), 2);
    f.box->clear();
    EXPECT_EQ(f.box->currentRow(), -1);
    EXPECT_TRUE(f.box->currentId().isEmpty());
    EXPECT_EQ(f.box->m_button->text(), QStringLiteral("Camera")) << "clear leaves the caption";
    QStringList three{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // addItems takes texts only, so the new rows have empty ids.
    f.box->addItems(three);
    EXPECT_EQ(f.box->model()->rowCount(), 3);
    EXPECT_TRUE(f.box->model()->getId(2).isEmpty());
}

TEST(ComboBox, FittingFunctionsOnTaggedImages)
{
    // Each pixel's red channel equals its column, so the source column behind every output pixel
    // can be read back.
    QImage src(32, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 32; ++x)
            src.setPixel(x, y, qRgba(x, 0, 0, 255));
    EXPECT_EQ(ComboBox::resizeImageWidthByCropping(src, 20), src) << "never narrows";
    // Widening 32 to 40 keeps columns 0 to 16, fills the eight new columns 17 to 24 with copies of
    // column 16, and moves columns 17 to 31 right by 8 so they end at 39.
    const QImage wide = ComboBox::resizeImageWidthByCropping(src, 40);
    ASSERT_EQ(wide.size(), QSize(40, 3));
    for (int x = 0; x <= 16; ++x)
        EXPECT_EQ(qRed(wide.pixel(x, 1)), x);
    for (int x = 17; x <= 24; ++x)
        EXPECT_EQ(qRed(wide.pixel(x, 1)), 16) << x;
    for (int x = 25; x < 40; ++x)
        EXPECT_EQ(qRed(wide.pixel(x, 1)), x - 8) << x;
    EXPECT_EQ(wide.format(), src.format());

    // Sources of 10, 149, 150 and 400 rows, below, at and above 150, all come out 150 rows high
    // when 100 is requested.
    for (int rows : {10, 149, 150, 400}) {
        SCOPED_TRACE(rows);
        QImage tall(4, rows, QImage::Format_ARGB32);
        tall.fill(Qt::blue);
        const QImage fitted = ComboBox::resizeImageHeightByCropping(tall, 100);
        EXPECT_EQ(fitted.size(), QSize(4, 150));
    }
}

TEST(ComboBox, RefitsFromRowsOrFromItsOwnBar)
{
    Fixture own(true);
    ScrollBar *bar = own.box->m_listView->m_scrollBar;
    // With its own bar, the list is as tall as the bar, and the bar sits at the list's top right.
    EXPECT_EQ(own.box->m_listView->height(), bar->height()) << "as tall as its bar";
    EXPECT_EQ(bar->pos(), QPoint(own.box->m_listView->width() - bar->width(), 0));
    // The list image height is the bar height minus 15 plus 50; for example, a 200-pixel bar gives
    // 235.
    EXPECT_EQ(own.box->m_listImage.height(), bar->height() - 15 + 50);

    Fixture rows(false);
    // Without a bar, each row counts its visual height plus 2; three 16-pixel rows give 54, and a
    // list image of 54 - 10 + 50 = 94.
    int sum = 0;
    for (int r = 0; r < 3; ++r)
        sum += rows.box->m_listView->visualRect(rows.box->model()->index(r, 0)).height() + 2;
    EXPECT_EQ(rows.box->m_listImage.height(), sum - 10 + 50);
    // Open: the list (rows + 10) under the face, 5 pixels below it.
    EXPECT_EQ(rows.box->m_openHeight, rows.box->m_button->height() + sum + 10 + 5);
}

TEST(ComboBox, CurrentIdLogsNothingWhenAllIsThere)
{
    Fixture f;
    // The capture collects only messages logged while it exists, so only the calls below are
    // checked.
    TestLogCapture log;
    f.box->setCurrentRow(0);
    EXPECT_EQ(f.box->currentId(), QStringLiteral("cam"));
    // filter keeps messages that contain the method name; an empty result means currentId logged
    // nothing.
    EXPECT_TRUE(log.messages().filter(QStringLiteral("ComboBox::currentId")).isEmpty());
}
