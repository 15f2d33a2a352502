/*
 * Checks LoginWindow with GoogleTest on a WindowFixture opened with "main". It covers the window's
 * titles, flags and placement, the geometry and creation order of its controls, and its painted
 * face against an image composed by hand. It also covers the translation context of the captions,
 * the key hook, partial painting, dragging, password echo, the order in which the destructor
 * deletes the controls, and a screenshot. Make builds a fresh window into m_window and destroys
 * any earlier one, so loops that call it get a new window for each case. TearDown drops the window
 * before the base fixture's own teardown.
 */
#include "ui/main/LoginWindow.h"

#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Edit.h"
#include "toolkit/HandledEvent.h"
#include "toolkit/WindowImages.h"
#include "tools/TextStyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// The whole window at the origin, 396 by 276; it serves both as the expected size and as the paint
// request for the full face.
const QRect kWindow(0, 0, 396, 276);

// Loads a skin from the Qt resource folder ":/res/transp/"; a name that is not there yields a null
// QImage.
QImage Skin(const char *name)
{
    return QImage(QStringLiteral(":/res/transp/") + QLatin1String(name));
}

// Answers every text of one context with a marked form and notes what was asked.
class MarkingTranslator : public QTranslator
{
public:
    // Records every lookup as "context|source" in asked, whatever the context. For the
    // "LoginWindow" context it returns the source with a leading "~"; for any other context it
    // returns an empty string, which Qt treats as no translation.
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        asked.insert(QString::fromLatin1(context) + QLatin1Char('|') + QString::fromUtf8(source));
        if (qstrcmp(context, "LoginWindow") == 0)
            return QStringLiteral("~") + QString::fromUtf8(source);
        return QString();
    }
    bool isEmpty() const override { return false; }
    // Mutable because translate is const; a set, so a caption asked for several times is listed
    // once.
    mutable std::set<QString> asked;
};

// Target of an EventHandler in the key test: each hit adds one to count, which starts at zero.
struct Counter
{
    void hit() { ++count; }
    int count = 0;
};

class LoginWindowTest : public WindowFixture
{
protected:
    LoginWindowTest() : WindowFixture("main") {}
    // The window goes first, while whatever the base fixture set up still exists.
    void TearDown() override
    {
        m_window.reset();
        WindowFixture::TearDown();
    }
    // The assignment destroys any earlier window, so a reference from an earlier call must not be
    // used after this one.
    LoginWindow &Make()
    {
        m_window = std::make_unique<LoginWindow>(nullptr);
        return *m_window;
    }
    std::unique_ptr<LoginWindow> m_window;
};

TEST_F(LoginWindowTest, TitlesFlagsPlaceAndCaption)
{
    // Whatever the setting, this window never stays on top.
    global()->SetItemContent("alwaysOnTop", "true");
    LoginWindow &w = Make();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tolvane Quillon - Login Window"));
    EXPECT_EQ(w.windowIconText(), QStringLiteral("Tolvane Quillon"));
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    // Masking off the window-type bits leaves only the hints, which must be exactly
    // FramelessWindowHint.
    EXPECT_EQ(w.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint) << "no other hint";
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(w.size(), kWindow.size());
    EXPECT_EQ(w.sizeHint(), kWindow.size());
    // A QRect built from two corners includes both, so the band spans x 25 to 370 and y 0 to 62,
    // which is 346 by 63 pixels; the drag test probes exactly these edges.
    EXPECT_EQ(w.captionRect(), QRect(QPoint(25, 0), QPoint(396 - 26, 62)));
    EXPECT_EQ(w.buttonClosePos(), QPoint(340, 35));
    EXPECT_EQ(w.m_refreshToken, QStringLiteral(""));
    // An empty QString and a null one compare equal, so only this second check tells them apart.
    EXPECT_FALSE(w.m_refreshToken.isNull()) << "empty, not null, once built";
    EXPECT_FALSE(w.isVisible());

    // Centred on the main display.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Allows one pixel in total for integer rounding when the window is centred.
    EXPECT_LE((w.geometry().center() - screen.center()).manhattanLength(), 1)
        << w.geometry().x() << "," << w.geometry().y();
}

TEST_F(LoginWindowTest, LayoutTable)
{
    LoginWindow &w = Make();
    struct Row
    {
        const char *name;
        QWidget *widget;
        QRect geometry;
    };
    // Expected geometry of each control, relative to the window.
    const Row rows[] = {
        {"user edit", w.m_editUser, {138, 76, 148, 17}},
        {"password edit", w.m_editPassword, {138, 101, 148, 16}},
        {"close", w.m_btnClose, {340, 35, 18, 19}},
        {"SUBSCRIBE", w.m_btnSubscribe, {277, 200, 81, 20}},
        {"FORGOT?", w.m_btnForgot, {296, 98, 67, 20}},
        {"LOGIN", w.m_btnLogin, {226, 152, 81, 20}},
        {"CANCEL", w.m_btnCancel, {135, 152, 81, 20}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.widget, nullptr);
        EXPECT_EQ(r.widget->geometry(), r.geometry);
        EXPECT_EQ(r.widget->parentWidget(), &w);
        // isVisibleTo asks relative to the window, which is never shown here, so this only checks
        // that the control itself is not hidden.
        EXPECT_TRUE(r.widget->isVisibleTo(&w));
    }
    // The layout table is also the creation order: children in that order.
    std::vector<QObject *> created;
    // children() keeps insertion order, and non-widget children are skipped so only the controls
    // are compared; the check box comes last, after the seven controls of the table.
    for (QObject *o : w.children())
        if (o->isWidgetType())
            created.push_back(o);
    const std::vector<QObject *> expected = {w.m_editUser,  w.m_editPassword, w.m_btnClose,  w.m_btnSubscribe,
                                             w.m_btnForgot, w.m_btnLogin,     w.m_btnCancel, w.m_chkRemember};
    EXPECT_EQ(created, expected);

    for (Edit *e : {w.m_editUser, w.m_editPassword}) {
        EXPECT_EQ(e->font().family(), QStringLiteral("Arial"));
        EXPECT_EQ(e->font().pixelSize(), 10);
        EXPECT_EQ(e->font().weight(), QFont::Bold);
    }
    EXPECT_EQ(w.m_editUser->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(w.m_editPassword->echoMode(), QLineEdit::Password);

    // The box keeps the size its images and caption give it, at its place.
    EXPECT_EQ(w.m_chkRemember->pos(), QPoint(135, 123));
    // The check box's size is not fixed, so only lower bounds are checked: at least 17 high and
    // wider than 17.
    EXPECT_GE(w.m_chkRemember->height(), 17);
    EXPECT_GT(w.m_chkRemember->width(), 17) << "the caption widens it";
    EXPECT_FALSE(w.m_chkRemember->isChecked());

    // The captions are burned into the images: a button paints more than
    // its bare skin stretched to its size.
    struct Look
    {
        const char *name;
        Button *button;
        const char *skin;
    };
    const Look looks[] = {
        {"SUBSCRIBE", w.m_btnSubscribe, "button/button_blue_20h/normal.png"},
        {"FORGOT?", w.m_btnForgot, "button/button.png"},
        {"LOGIN", w.m_btnLogin, "button/button_green_20h/normal.png"},
        {"CANCEL", w.m_btnCancel, "button/button_red_20h/normal.png"},
    };
    for (const Look &l : looks) {
        SCOPED_TRACE(l.name);
        // The button's skin is resized to the button with ImageCroppingResize and brought to the
        // premultiplied format used by the face comparisons in this file, so any difference below
        // comes from drawn content alone.
        const QImage bare = ImageCroppingResize(Skin(l.skin), l.button->width(), l.button->height(), 6, 6)
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage painted = Painted(l.button, l.button->rect(), QWidget::RenderFlags{});
        // A difference shows that something, the caption image, is painted over the skin.
        EXPECT_NE(painted, bare);
    }
}

// The face is the window skin with the plates and captions painted in; the
// plates sit round the edits, the labels end 8 pixels left of them.
TEST_F(LoginWindowTest, FaceIsComposedAroundTheEdits)
{
    LoginWindow &w = Make();
    const QRect user = w.m_editUser->geometry();
    const QRect password = w.m_editPassword->geometry();
    // Both plates are 150 by 18. The user plate starts 2 left and 1 above its edit, so (138,76)
    // gives (136,75); the password plate starts 2 left and 2 above, so (138,101) gives (136,99).
    const QRect userPlate(user.x() - 2, user.y() - 1, 150, 18);
    const QRect passwordPlate(password.x() - 2, password.y() - 2, 150, 18);
    EXPECT_EQ(userPlate, QRect(136, 75, 150, 18));
    EXPECT_EQ(passwordPlate, QRect(136, 99, 150, 18));

    QImage expected = PrepareWindowImage(396, 276, 64);
    {
        QPainter p(&expected);
        p.drawImage(QRectF(userPlate), Skin("preferences_wnd/hotkeys_edit.png"));
        p.drawImage(QRectF(passwordPlate), Skin("preferences_wnd/hotkeys_edit.png"));
        const QImage email = TextStyle::style_label_gray.GenerateTextImage(QStringLiteral("Email address"));
        const QImage pass = TextStyle::style_label_gray.GenerateTextImage(QStringLiteral("Password"));
        // Each label's right edge lands 8 pixels left of its edit, 2 below the edit's top: for the
        // user edit, x = 138 - 8 - width and y = 78.
        p.drawImage(user.x() - 8 - email.width(), user.y() + 2, email);
        p.drawImage(password.x() - 8 - pass.width(), password.y() + 2, pass);
        p.drawImage(40, 194, TextStyle::style_label_white_11.GenerateTextImage(QStringLiteral("No Tolvane subscription?")));
        p.drawImage(40, 212, TextStyle::style_label_gray.GenerateTextImage(QStringLiteral("Subscribe to go live!")));
    }
    const QImage face = Painted(&w, kWindow, QWidget::RenderFlags{});
    // Pixel-for-pixel equality of the whole face, after the hand-made image is brought to the
    // format Painted returns.
    EXPECT_EQ(face, expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // Keeps the check above from passing with the plates left out: the plate area must differ from
    // the bare window skin.
    EXPECT_NE(face.copy(userPlate), PrepareWindowImage(396, 276, 64).convertToFormat(face.format()).copy(userPlate))
        << "the plate is there";
}

TEST_F(LoginWindowTest, CaptionsAreTranslatedInTheirContext)
{
    MarkingTranslator marking;
    // Installed only while the window is built, so the set holds only what the constructor asks
    // for.
    QCoreApplication::installTranslator(&marking);
    LoginWindow &w = Make();
    QCoreApplication::removeTranslator(&marking);
    std::set<QString> login;
    for (const QString &a : marking.asked)
        if (a.startsWith(QStringLiteral("LoginWindow|")))
            login.insert(a.mid(12));
    const std::set<QString> expected = {"Email address", "Password",  "No Tolvane subscription?",
                                        "Subscribe to go live!", "SUBSCRIBE", "FORGOT?",
                                        "LOGIN", "CANCEL", "Remember me"};
    EXPECT_EQ(login, expected);
    // "Remember me" is asked for but not set as the box's text.
    EXPECT_EQ(w.m_chkRemember->text(), QString()) << "the caption is an image";
}

TEST_F(LoginWindowTest, OnlyReturnReachesTheHook)
{
    struct Case
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool inEdit;
        bool hook;
        int fired;
    };
    // Only plain Return fires the hook, also when typed into the password edit. Keypad Enter,
    // Escape and a letter do not, and without a hook nothing fires.
    const Case cases[] = {
        {"Return with a hook", Qt::Key_Return, {}, false, true, 1},
        {"Return without a hook", Qt::Key_Return, {}, false, false, 0},
        {"Return in the password edit", Qt::Key_Return, {}, true, true, 1},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false, true, 0},
        {"keypad Enter in the edit", Qt::Key_Enter, Qt::KeypadModifier, true, true, 0},
        {"Escape", Qt::Key_Escape, {}, false, true, 0},
        {"a letter", Qt::Key_A, {}, false, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoginWindow &w = Make();
        Counter counter;
        EventHandler<Counter> hook(&counter, &Counter::hit);
        if (c.hook)
            w.setKeyPressedEvent(&hook);
        // The casts give both branches of the conditional one type.
        QTest::keyClick(c.inEdit ? static_cast<QWidget *>(w.m_editPassword) : static_cast<QWidget *>(&w), c.key,
                        c.modifiers);
        EXPECT_EQ(counter.count, c.fired);
    }
}

TEST_F(LoginWindowTest, PaintsExactlyTheRequestedPartOfItsFace)
{
    LoginWindow &w = Make();
    const QImage face = Painted(&w, kWindow, QWidget::RenderFlags{});
    struct Case
    {
        const char *name;
        QRect request;
        bool paints;
    };
    // A request of exactly 10 by 18 paints nothing inside it; one pixel more in either direction
    // paints the face there.
    const Case cases[] = {
        {"exactly 10 x 18 is ignored", {60, 80, 10, 18}, false},
        {"11 x 18 paints", {60, 80, 11, 18}, true},
        {"10 x 19 paints", {60, 80, 10, 19}, true},
        {"a band", {0, 100, 396, 40}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = Painted(&w, c.request, QWidget::RenderFlags{});
        // Clearing the requested area in a copy leaves only what was painted outside it, which
        // must be fully transparent.
        QImage outside = img;
        {
            QPainter p(&outside);
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.fillRect(c.request, Qt::transparent);
        }
        QImage blank(img.size(), img.format());
        blank.fill(0);
        EXPECT_EQ(outside, blank) << "nothing outside the request";
        // Inside the request the image matches the full face at that place, or stays blank for the
        // ignored size.
        EXPECT_EQ(img.copy(c.request), c.paints ? face.copy(c.request) : blank.copy(c.request));
    }
}

TEST_F(LoginWindowTest, DragsOnlyByItsTopBand)
{
    struct Case
    {
        const char *name;
        QPoint press;
        bool moves;
    };
    // Presses on the edges of the caption band (x 25 to 370, y 0 to 62) start a drag; one pixel
    // beyond the band does not.
    const Case cases[] = {
        {"title band", {100, 20}, true},      {"last band row", {100, 62}, true},
        {"below the band", {100, 63}, false}, {"left margin", {24, 20}, false},
        {"first column", {25, 20}, true},     {"last column", {370, 20}, true},
        {"right margin", {371, 20}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoginWindow &w = Make();
        // A known start, so the expected end is that position plus the 20-by-20 move.
        w.move(100, 100);
        const QPoint global = w.pos() + c.press;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(c.press), QPointF(global), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&w, &press);
        // The local position stays the same and only the global one moves by (20,20), yet the
        // window ends at (120,120), so the drag follows global positions.
        QMouseEvent move(QEvent::MouseMove, QPointF(c.press), QPointF(global + QPoint(20, 20)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
        EXPECT_EQ(w.pos(), c.moves ? QPoint(120, 120) : QPoint(100, 100));
    }
}

TEST_F(LoginWindowTest, PasswordIsNeverShown)
{
    LoginWindow &w = Make();
    w.show();
    // Waits until the window is exposed, so the typed keys are delivered as in normal use.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::keyClicks(w.m_editPassword, QStringLiteral("hunter2"));
    EXPECT_EQ(w.m_editPassword->text(), QStringLiteral("hunter2"));
    // displayText is what the edit shows; Password mode masks every character, so no 'h' appears.
    EXPECT_NE(w.m_editPassword->displayText(), QStringLiteral("hunter2"));
    EXPECT_FALSE(w.m_editPassword->displayText().contains(QLatin1Char('h')));
    EXPECT_EQ(w.m_editPassword->echoMode(), QLineEdit::Password);
}

TEST_F(LoginWindowTest, DestructorDeletesTheControlsInOrder)
{
    auto w = std::make_unique<LoginWindow>(nullptr);
    std::vector<int> order;
    // Listed in the expected order of deletion, which differs from the creation order checked in
    // LayoutTable.
    QObject *controls[] = {w->m_btnClose,  w->m_btnForgot,    w->m_btnSubscribe, w->m_btnLogin,
                           w->m_btnCancel, w->m_editUser, w->m_editPassword, w->m_chkRemember};
    for (int i = 0; i < 8; ++i)
        QObject::connect(controls[i], &QObject::destroyed, [&order, i] { order.push_back(i); });
    w.reset();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(LoginWindowTest, Screenshot)
{
    LoginWindow &w = Make();
    // Filled fields and a checked box, so the shot shows the window in use.
    w.m_editUser->setText(QStringLiteral("ann@example.com"));
    w.m_editPassword->setText(QStringLiteral("hunter2"));
    w.m_chkRemember->setChecked(true);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QImage shot = Shot(&w, QStringLiteral("login_window"));
    EXPECT_EQ(shot.size(), kWindow.size());
}

} // namespace
