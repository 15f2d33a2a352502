/*
 * Checks the combo boxes made by ComboBoxCreateWithStyle and ComboBoxCreateWithStyleBigRight:
 * their editability, fonts, icon sizes and the style sheets from compiled-in qss resources, then
 * renders boxes to check what is drawn. The sheet text is read through ReadStyleSheet, so
 * expectations compare against the same resources the boxes use. The rendering tests compare grabs
 * of a box with and without text, so only pixels the text or icon draws differ, and SaveScreenshot
 * keeps each grab.
 */
#include "toolkit/StyledComboBox.h"

#include "toolkit/ToolkitTestSupport.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

TEST(StyledComboBox, FactoriesSetEditabilityAndIcons)
{
    QWidget parent;
    struct Case { const char *name; QComboBox *box; bool editable; bool readOnly; QSize icons; };
    // The plain factory keeps the default QComboBox icon size; only the big factory's editable box
    // makes its line edit read-only.
    const Case cases[] = {
        {"plain", ComboBoxCreateWithStyle(&parent, false), false, false, QComboBox(nullptr).iconSize()},
        {"plain editable", ComboBoxCreateWithStyle(&parent, true), true, false, QComboBox(nullptr).iconSize()},
        {"big", ComboBoxCreateWithStyleBigRight(&parent, false), false, false, QSize(24, 24)},
        {"big editable", ComboBoxCreateWithStyleBigRight(&parent, true), true, true, QSize(24, 24)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.box->parent(), &parent);
        EXPECT_EQ(c.box->isEditable(), c.editable);
        if (c.editable) {
            EXPECT_EQ(c.box->lineEdit()->isReadOnly(), c.readOnly);
            EXPECT_EQ(c.box->lineEdit()->font().pixelSize(), 10);
            EXPECT_EQ(c.box->lineEdit()->font().weight(), QFont::Bold);
        }
        EXPECT_EQ(c.box->iconSize(), c.icons);
        EXPECT_EQ(c.box->view()->verticalScrollBar()->styleSheet(), ReadStyleSheet(QStringLiteral(":/res/transp/qss/combobox_scroll.qss")));
        // Each box's sheet begins with the shared menu_list_edit sheet; the checks after the loop
        // show it ends with the sheet for its kind.
        EXPECT_TRUE(c.box->styleSheet().startsWith(ReadStyleSheet(QStringLiteral(":/res/transp/qss/menu_list_edit.qss"))));
        EXPECT_EQ(c.box->palette().color(QPalette::Disabled, QPalette::Light), QColor(0, 0, 0, 0));
    }
    EXPECT_TRUE(cases[1].box->styleSheet().endsWith(ReadStyleSheet(QStringLiteral(":/res/transp/qss/combobox_editable.qss"))));
    EXPECT_TRUE(cases[0].box->styleSheet().endsWith(ReadStyleSheet(QStringLiteral(":/res/transp/qss/combobox.qss"))));
    EXPECT_TRUE(cases[2].box->styleSheet().endsWith(ReadStyleSheet(QStringLiteral(":/res/transp/qss/combobox_big.qss"))));
    EXPECT_TRUE(qobject_cast<QComboBoxRightIcon *>(cases[2].box));
    // The factories' shared style must be the QWindowsStyle class by name.
    EXPECT_EQ(QString::fromLatin1(comboWindowsStyle()->metaObject()->className()), QStringLiteral("QWindowsStyle"));
}

TEST(StyledComboBox, SheetsHoldTheirRules)
{
    struct Case { const char *sheet; const char *rule; };
    const Case cases[] = {
        {"menu_list_edit", "QListView { background-color: #111111; color: white; border: none; }"},
        {"menu_list_edit", "QListView::item:hover { background: #316AC5; }"},
        {"menu_list_edit", "QMenu::separator { background: white; height: 1px; }"},
        {"menu_list_edit", "QLineEdit { color: white; padding: 0px; margin: 0px; }"},
        {"combobox", "QComboBox { border-image: url(:/res/transp/combo_box/combo_box_n.png); border-top: 3px transparent; "
                     "border-bottom: 3px transparent; border-right: 30px transparent; border-left: 10px transparent; "
                     "background: none; color: white; font: 10px Arial; }"},
        {"combobox_big", "QComboBox:disabled { color: #303030; font: bold 12px Arial; border-image: url(:/res/transp/combo_box/combobox_new_d.png); }"},
        {"combobox_big", "QComboBox::drop-down { background-color: none; border: none; width: 0px; height: 0px; }"},
        {"combobox_editable", "QComboBox::drop-down:pressed { background-image: url(:/res/transp/combo_box/common/dropdown_p.png); }"},
        {"combobox_editable", "padding-left: -10px; subcontrol-origin: margin; }"},
        {"combobox_scroll", "QScrollBar:vertical { background-image: url(:/res/transp/scroll/v_small/scroll_small_bk.png); border: none; width: 21px; margin: 20px 0 20px 0; }"},
        {"combobox_scroll", "min-height: 19px; max-height: 19px; height: 19px; }"},
        {"combobox_scroll", "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        // Each rule must occur verbatim, spacing included, as a substring of the sheet.
        const QString text = ReadStyleSheet(QStringLiteral(":/res/transp/qss/%1.qss").arg(QLatin1String(c.sheet)));
        EXPECT_TRUE(text.contains(QLatin1String(c.rule)));
    }
    // Every image a sheet names is compiled in.
    for (const char *sheet : {"combobox", "combobox_big", "combobox_editable", "combobox_scroll"}) {
        const QString text = ReadStyleSheet(QStringLiteral(":/res/transp/qss/%1.qss").arg(QLatin1String(sheet)));
        // Captures everything between "url(" and the first ')' after it, which is the resource
        // path.
        static const QRegularExpression url(QStringLiteral("url\\(([^)]+)\\)"));
        for (const auto &m : url.globalMatch(text)) {
            SCOPED_TRACE(m.captured(1).toStdString());
            // A null image means the named path does not load, from the resources or elsewhere.
            EXPECT_FALSE(QImage(m.captured(1)).isNull());
        }
    }
    // A missing resource reads as an empty string rather than failing.
    EXPECT_TRUE(ReadStyleSheet(QStringLiteral(":/res/transp/qss/missing.qss")).isEmpty()) << "a missing sheet adds nothing";
}

TEST(StyledComboBox, RightIconAtTheEndOfTheTextField)
{
    QComboBoxRightIcon *box = ComboBoxCreateWithStyleBigRight(nullptr, false);
    box->resize(200, 30);
    QPixmap red(24, 24);
    red.fill(Qt::red);
    box->addItem(QIcon(red), QStringLiteral("HD Quality"));
    box->show();
    const QImage img = box->grab().toImage();
    // Row 15 is the middle of the 30-pixel-high box; if no red is found, the span check below
    // gives a negative width and fails.
    int leftmostRed = img.width(), rightmostRed = -1;
    for (int x = 0; x < img.width(); ++x)
        if (QColor(img.pixel(x, 15)) == QColor(Qt::red)) {
            leftmostRed = std::min(leftmostRed, x);
            rightmostRed = std::max(rightmostRed, x);
        }
    EXPECT_GT(leftmostRed, 100) << "the icon sits at the right end";
    // A span of exactly 24 shows the 24×24 icon drawn at its own size.
    EXPECT_EQ(rightmostRed - leftmostRed + 1, 24);
    SaveScreenshot(QStringLiteral("combo_right_icon"), img);
    // The box was created without a parent, so nothing else deletes it.
    delete box;
}

// Regression: a disabled editable box (the frame rate while the device's
// rate applies) showed a blank field; its value must stay readable.
TEST(StyledComboBox, DisabledEditableBoxShowsItsText)
{
    QWidget page;
    page.setStyleSheet(QStringLiteral("background: #101010;"));
    page.resize(120, 40);
    QComboBox *box = ComboBoxCreateWithStyle(&page, true);
    box->setGeometry(10, 10, 97, 20);
    box->addItem(QStringLiteral("30"));
    page.show();
    struct Case { const char *name; bool enabled; };
    // The same box serves both cases, only its enabled state differs.
    for (const Case &c : {Case{"enabled", true}, Case{"disabled", false}}) {
        SCOPED_TRACE(c.name);
        box->setEnabled(c.enabled);
        // The grab with empty text is the reference; any pixel that differs from it was drawn by
        // the text.
        box->lineEdit()->setText(QString());
        const QImage blank = page.grab().toImage();
        box->lineEdit()->setText(QStringLiteral("30"));
        const QImage shown = page.grab().toImage();
        SaveScreenshot(QStringLiteral("combo_editable_") + QLatin1String(c.name), shown);
        // The strongest lightness step the text makes against the face.
        int contrast = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                contrast = std::max(contrast, std::abs(QColor(shown.pixel(x, y)).lightness() -
                                                       QColor(blank.pixel(x, y)).lightness()));
        EXPECT_GE(contrast, 80) << "the value cannot be read";
    }
}

// Regression: a name longer than its box ran under the arrow and was cut
// there, with no sign that it went on. It ends in an ellipsis before the
// arrow's 30 pixels instead, in both kinds of list.
TEST(StyledComboBox, LongNameEndsInAnEllipsisBeforeTheArrow)
{
    const QString longName = QStringLiteral("HD + Medium + Mobile (6352Kbps)");
    QPixmap mark(24, 24);
    mark.fill(Qt::red);
    struct Case { const char *name; std::function<QComboBox *()> make; QSize size; QIcon icon; };
    const Case cases[] = {
        {"quality list", [] { return ComboBoxCreateWithStyleBigRight(nullptr, false); }, {213, 26}, QIcon()},
        {"quality list with a mark", [] { return ComboBoxCreateWithStyleBigRight(nullptr, false); }, {213, 26}, QIcon(mark)},
        {"plain list", [] { return ComboBoxCreateWithStyle(nullptr, false); }, {150, 22}, QIcon()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QComboBox> box(c.make());
        box->resize(c.size);
        box->addItem(c.icon, QString());
        box->addItem(c.icon, longName);
        box->show();
        // Item 0 has empty text, so its grab shows the arrow area with no name over it.
        box->setCurrentIndex(0);
        const QImage blank = box->grab().toImage();
        box->setCurrentIndex(1);
        const QImage shown = box->grab().toImage();
        SaveScreenshot(QStringLiteral("combo_long_name_") + QString::number(&c - cases), shown);
        // The rightmost 30 pixels, full height, are the arrow; they must match the grab without a
        // name.
        const QRect arrow(c.size.width() - 30, 0, 30, c.size.height());
        EXPECT_EQ(shown.copy(arrow), blank.copy(arrow)) << "the name runs under the arrow";
        // The name is drawn cut short with an ellipsis one can see.
        const auto drawn = [&](const QString &text) {
            box->setItemText(1, text);
            return box->grab().toImage();
        };
        bool ellipsis = false;
        // Tries prefixes from the longest down, stopping at the first cut where the prefix plus an
        // ellipsis draws exactly what the long name drew and the prefix alone draws something
        // else, so the ellipsis is really visible.
        for (int cut = longName.size() - 1; cut > 0 && !ellipsis; --cut)
            ellipsis = drawn(longName.left(cut) + QChar(0x2026)) == shown && drawn(longName.left(cut)) != shown;
        EXPECT_TRUE(ellipsis) << "no ellipsis";
    }
}
