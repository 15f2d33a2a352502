/*
 * Tests DeviceListModel's rows, roles, ids and the change notifications that attached views depend
 * on. Rows come from several add overloads, which differ in whether an icon is stored as the
 * decoration or as the mark icon and in extra string arguments that never become the display text.
 * The tests read data back role by role, check that getId logs out-of-range rows, and check that
 * removing rows and clearing shift the stored data and notify an attached QListView.
 */
#include "toolkit/DeviceListModel.h"

#include "support/LogCapture.h"

#include <QListView>
#include <QPixmap>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

QIcon Solid(QColor c)
{
    // Solid-colour pixmaps give distinct, non-null icons without needing resource files.
    QPixmap p(8, 8);
    p.fill(c);
    return QIcon(p);
}

} // namespace

TEST(DeviceListModel, RolesAndIds)
{
    DeviceListModel m(nullptr);
    QIcon mark = Solid(Qt::green), deco = Solid(Qt::red);
    m.addItem(QStringLiteral("Camera"), QStringLiteral("/dev/video0"));
    m.addItem(QStringLiteral("Certified"), mark, QStringLiteral("/dev/video1"));
    // Passing the icon before the text stores it as the decoration; passing it after the text, as
    // in row 1, stores it as the mark icon.
    m.addItem(deco, QStringLiteral("Screen"), QStringLiteral("screen"));
    // The second string does not become the display text: row 3 shows "Camera".
    m.addItem(QStringLiteral("Camera"), QStringLiteral("dropped"), mark, QStringLiteral("cam2"));
    m.addItemDev(QStringLiteral("Card"), QStringLiteral("dropped"), QStringLiteral("card"));
    ASSERT_EQ(m.rowCount(), 5);
    // Pins the role's value at two past Qt::UserRole.
    EXPECT_EQ(int(DeviceListModel::MarkIconRole), int(Qt::UserRole) + 2);
    struct Case { int row; bool decoration, mark; const char *text; };
    const Case cases[] = {{0, false, false, "Camera"}, {1, false, true, "Certified"}, {2, true, false, "Screen"},
                          {3, false, true, "Camera"},  {4, false, false, "Card"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        const QModelIndex i = m.index(c.row, 0);
        EXPECT_EQ(m.data(i, Qt::DisplayRole).toString(), QString::fromLatin1(c.text));
        EXPECT_EQ(m.data(i, Qt::DecorationRole).isValid(), c.decoration);
        EXPECT_EQ(m.data(i, DeviceListModel::MarkIconRole).isValid(), c.mark);
        EXPECT_FALSE(m.data(i, Qt::ToolTipRole).isValid());
    }
    // count compares display text, so the two "Camera" rows give 2 and an id gives 0.
    EXPECT_EQ(m.count(QStringLiteral("Camera")), 2) << "counted by text";
    EXPECT_EQ(m.count(QStringLiteral("cam2")), 0);
    EXPECT_FALSE(m.getIcon(m.index(2, 0)).isNull());

    // The capture starts here, so only the messages from the two getId calls below are checked.
    TestLogCapture log;
    EXPECT_TRUE(m.getId(5).isEmpty());
    EXPECT_TRUE(m.getId(-1).isEmpty());
    EXPECT_TRUE(log.messages().contains(QStringLiteral("DeviceListModel::getId Error index 5")));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("DeviceListModel::getId Error index -1")));
}

TEST(DeviceListModel, RemovalShiftsRows)
{
    DeviceListModel m(nullptr);
    QIcon mark = Solid(Qt::green);
    m.addItem(QStringLiteral("A"), QStringLiteral("a"));
    m.addItem(QStringLiteral("B"), mark, QStringLiteral("b"));
    // Removing a row past either end is ignored.
    m.removeItem(-1);
    m.removeItem(7);
    ASSERT_EQ(m.rowCount(), 2);
    m.removeItem(0);
    ASSERT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.data(m.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("B"));
    // The remaining row keeps its own mark icon and id, so the text, mark and id data shift
    // together.
    EXPECT_TRUE(m.data(m.index(0, 0), DeviceListModel::MarkIconRole).isValid());
    EXPECT_EQ(m.getId(0), QStringLiteral("b"));
    m.clear();
    EXPECT_EQ(m.rowCount(), 0);
}

TEST(DeviceListModel, ViewsHearOfAddedRemovedAndClearedRows)
{
    // Regression: the model told its views nothing, so a view kept a removed
    // current row and read past the lists.
    DeviceListModel m(nullptr);
    QListView view;
    // A real view is attached so that removal and reset reach a view that holds a current index.
    view.setModel(&m);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    for (const char *t : {"A", "B", "C"})
        m.addItem(QString::fromLatin1(t), QString::fromLatin1(t));
    EXPECT_EQ(inserted.count(), 3);
    view.setCurrentIndex(m.index(2, 0));
    // Removing the current last row must move the view's current index back within the two rows
    // that remain.
    m.removeItem(2);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_LT(view.currentIndex().row(), m.rowCount()) << "the view no longer points at the removed row";
    EXPECT_FALSE(m.data(m.index(2, 0), Qt::DisplayRole).isValid()) << "nothing answered past the rows";
    // An index taken from a six-row model points to row 5, past this model's rows; data must
    // return nothing for it.
    QStringListModel other(QStringList(6, QStringLiteral("x")));
    EXPECT_FALSE(m.data(other.index(5, 0), Qt::DisplayRole).isValid()) << "an index from a longer model";
    view.show();
    view.grab(); // paints every row the view knows
    m.clear();
    // clear emits a single modelReset, after which the view has no current index.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_FALSE(view.currentIndex().isValid());
}
