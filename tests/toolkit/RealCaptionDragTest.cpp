// One real caption drag: the dialog on a private X server, the mouse moved
// by xdotool.

#include "toolkit/CustomDialog.h"

#include "support/XcbChild.h"

namespace {

// Fixes the caption to x 25..width-26 and y 0..59; at 300 wide that is x 25..274.
class Dialog : public CustomDialog
{
public:
    Dialog() : CustomDialog(nullptr) { setWindowFlags(WndFlags()); }
    QRect captionRect() const override { return QRect(QPoint(25, 0), QPoint(width() - 26, 59)); }
};

} // namespace

TEST(RealCaptionDrag, XdotoolDragMovesTheDialog)
{
    // The body runs only in the child; the parent hands this test, by its name filter, to
    // RunInXcbChild.
    if (IsXcbChild()) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        Dialog w;
        w.setGeometry(100, 100, 300, 200);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 5000));
        ASSERT_EQ(w.pos(), QPoint(100, 100));
        // Screen (200, 120) is local (100, 20) on a dialog at (100, 100), inside the caption.
        ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("120")}));
        ASSERT_TRUE(Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("230"), QStringLiteral("140")}));
        ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("260"), QStringLiteral("170")}));
        ASSERT_TRUE(Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        // The press moved from (200, 120) to (260, 170), a step of (60, 50), so the dialog goes
        // from (100, 100) to (160, 150).
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.pos() == QPoint(160, 150); }, 3000)) << w.pos().x() << "," << w.pos().y();
        // A press in the body (below the caption) moves nothing.
        ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")}));
        // With the dialog at (160, 150), screen (300, 300) is local (140, 150), below the
        // caption's last row 59.
        ASSERT_TRUE(Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QStringLiteral("330"), QStringLiteral("330")}));
        ASSERT_TRUE(Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
        EXPECT_EQ(w.pos(), QPoint(160, 150));
        return;
    }
    RunInXcbChild("RealCaptionDrag.*");
}
