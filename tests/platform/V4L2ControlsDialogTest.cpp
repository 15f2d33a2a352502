/*
 * Drives the modal V4L2 controls dialog against a fake V4L2 device tree. Each test queues a
 * zero-delay timer before calling ShowV4L2ControlsDialog. That timer fires once the dialog's own
 * event loop runs, finds the dialog as the active modal widget, reads and changes its widgets,
 * then closes it. A ten-second timer closes any modal widget still up, so the call always returns.
 * Results are read back from the fake: the writes it received, in order, and how many descriptors
 * are still open.
 */
#include "platform/V4L2ControlsDialog.h"

#include "support/FakeV4L2.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Five controls: an integer, a boolean, a three-entry menu with an empty middle name, and two
// integers flagged disabled and read-only. The last field is the current value the widget starts
// from, 10 for Brightness.
FakeV4L2Camera CameraWithControls()
{
    FakeV4L2Camera c;
    c.card = "USB Camera";
    c.controls = {
        {V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", -64, 64, 1, 0, 0, {}, 10},
        {V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic", 0, 1, 1, 1, 0, {}, 1},
        {V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2, 1, 1, 0,
         {"Disabled", "", "60 Hz"}, 0},
        {V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 100, 1, 0, V4L2_CTRL_FLAG_DISABLED, {}, 0},
        {V4L2_CID_EXPOSURE, V4L2_CTRL_TYPE_INTEGER, "Exposure", 0, 100, 1, 0, V4L2_CTRL_FLAG_READ_ONLY, {}, 0},
    };
    return c;
}

TEST(V4L2ControlsDialog, ShowsSettableControlsAndWritesChanges)
{
    FakeV4L2 fake;
    fake.AddNode("video0", CameraWithControls());
    const std::string node = fake.devRoot() + "/video0";

    bool seen = false;
    int rows = -1;
    QStringList menuItems;
    bool sliderStart = false, boxStart = false;
    QTimer::singleShot(0, [&] {
        // The dialog is found only while it is the active modal widget; if it is not up, seen
        // stays false and the test fails below.
        auto *dialog = dynamic_cast<V4L2ControlsDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        rows = dialog->ControlCount();
        auto *slider = dialog->findChild<QSlider *>("Brightness");
        auto *box = dialog->findChild<QCheckBox *>("White Balance, Automatic");
        auto *combo = dialog->findChild<QComboBox *>("Power Line Frequency");
        if (slider && box && combo) {
            sliderStart = slider->value() == 10;
            boxStart = box->isChecked();
            for (int i = 0; i < combo->count(); ++i)
                menuItems << combo->itemText(i);
            // Three changes, expected back as three writes in this order even though the dialog is
            // then rejected, so writes happen as the widgets change, not on accept.
            slider->setValue(-20);
            box->setChecked(false);
            // Setting the index from code does not emit activated in Qt, so the signal is emitted
            // by hand, as a user's choice would.
            combo->setCurrentIndex(1);
            emit combo->activated(1);
        }
        dialog->reject();
    });
    // Should the dialog not appear, the test must still end.
    QTimer::singleShot(10000, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    ASSERT_TRUE(ShowV4L2ControlsDialog(node, "USB Camera"));

    ASSERT_TRUE(seen);
    // Of the five controls only Brightness, the white-balance box and the menu get rows.
    EXPECT_EQ(rows, 3) << "disabled and read-only controls get no row";
    EXPECT_TRUE(sliderStart) << "the slider starts at the camera's value";
    EXPECT_TRUE(boxStart);
    EXPECT_EQ(menuItems, QStringList({"Disabled", "60 Hz"})) << "a hole in the menu is left out";
    // Combo index 1 is "60 Hz", menu index 2 once the empty entry is skipped, so it writes 2;
    // unchecking the box writes 0.
    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {V4L2_CID_BRIGHTNESS, -20}, {V4L2_CID_AUTO_WHITE_BALANCE, 0}, {V4L2_CID_POWER_LINE_FREQUENCY, 2}};
    EXPECT_EQ(fake.writes(), expected);
    EXPECT_EQ(fake.openDescriptors(), 0) << "the node is closed with the dialog";
}

// A camera with no node to open, or one whose node does not open, still
// gets an answer: the dialog that says there is nothing to set, or that the
// camera could not be opened.
TEST(V4L2ControlsDialog, NoNodeOrOneThatWillNotOpenSaysWhy)
{
    FakeV4L2 fake;
    FakeV4L2Camera busy = CameraWithControls();
    busy.openErrno = EBUSY;
    fake.AddNode("video1", busy);
    // Three ways to get no controls: no node path, a path with no node behind it, and a node whose
    // open fails with EBUSY; both open failures show the same text.
    struct Case
    {
        const char *name;
        std::string node;
        QString text;
    } cases[] = {
        {"no node", std::string(), QStringLiteral("This camera has no settings.")},
        {"node gone", fake.devRoot() + "/video9", QStringLiteral("Error opening camera\nYour camera might be locked by another program.")},
        {"node busy", fake.devRoot() + "/video1", QStringLiteral("Error opening camera\nYour camera might be locked by another program.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        int rows = -1;
        // All label texts are joined with no separator, so each expected string is the labels'
        // texts back to back.
        QTimer::singleShot(0, [&] {
            if (auto *w = dynamic_cast<V4L2ControlsDialog *>(QApplication::activeModalWidget())) {
                rows = w->ControlCount();
                for (QLabel *label : w->findChildren<QLabel *>())
                    text += label->text();
                w->close();
            }
        });
        // A QTimer living in the loop body stops when it is destroyed at the end of the iteration,
        // so it cannot fire into the next case as a pending singleShot could.
        QTimer guard; // should the dialog not appear, the test must still end
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
        });
        guard.start(10000);
        // Returns false when nothing was written; with no controls shown, rows must also be 0.
        EXPECT_FALSE(ShowV4L2ControlsDialog(c.node, "None")) << "nothing changed";
        EXPECT_EQ(rows, 0);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(fake.openDescriptors(), 0);
    }
}

} // namespace
