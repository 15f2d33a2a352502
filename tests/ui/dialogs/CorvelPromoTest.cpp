// The production-switcher promotion: its window as built, and its controller
// answering the command through the root, with the setting saved for real.

#include "ui/dialogs/CorvelPromoCommander.h"

#include "Control/CommandIds.h"
#include "Control/commands/WindowCommands.h"
#include "support/LogCapture.h"
#include "support/PrivateSettings.h"
#include "support/UrlCatcher.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Button.h"
#include "toolkit/CheckBox.h"
#include "ui/dialogs/CorvelPromoWindow.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

const char kKey[] = "show_corvel_promo";

// Id 208 on a class that is not the promotion's command.
class OtherCommandWith208 : public Command
{
public:
    int type() const override { return cmd_id::CorvelPromoCmd; }
    const char *typeStr() const override { return "OtherCommandWith208"; }
    QWidget *m_parent = nullptr;
    int m_result = 77;
};

class CorvelPromoTest : public WindowFixture
{
protected:
    CorvelPromoTest() : WindowFixture("dialogs") {}

    void SetUp() override
    {
        WindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The shipped file holds the key; without it a write is plain to see.
        settings = std::make_unique<PrivateSettings>(std::initializer_list<const char *>{kKey});
        node = std::make_shared<CorvelPromoCommander>(root, "LoginCommander");
        root->addCommandTarget(node);
        node->initialize();
        window = node->m_window;
        ASSERT_NE(nullptr, window);
    }

    void TearDown() override
    {
        WindowFixture::TearDown(); // the window goes while its store is still there
        settings.reset();
    }

    // What the window was like while it showed.
    struct Showing
    {
        bool shown = false;
        bool modal = false;
        bool parented = false;
    };

    // Sends the command through the root and gives its result; act runs
    // inside the window's own event loop once it shows. A window still open
    // then is closed so that no test hangs.
    int ShowAndAnswer(QWidget *parent, std::function<void(CorvelPromoWindow *)> act, Showing *showing = nullptr)
    {
        Showing s;
        QTimer::singleShot(0, window, [&] {
            s.shown = window->isVisible();
            s.modal = window->windowModality() == Qt::WindowModal;
            s.parented = window->parentWidget() == parent;
            act(window);
            if (window->isVisible()) {
                ADD_FAILURE() << "the window stayed open";
                window->done(-2);
            }
        });
        CorvelPromoCmd cmd(parent);
        cmd.m_result = -1;
        root->execCommand(&cmd);
        if (showing)
            *showing = s;
        return cmd.m_result;
    }

    std::string Stored()
    {
        std::string text;
        return settings->store().GetGlobal()->GetItemContent(text, kKey) ? text : std::string("<missing>");
    }

    std::unique_ptr<PrivateSettings> settings;
    std::shared_ptr<CorvelPromoCommander> node;
    CorvelPromoWindow *window = nullptr; // owned by node
};

TEST_F(CorvelPromoTest, BuiltOnceHiddenWithItsFace)
{
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(nullptr, window->parentWidget());
    EXPECT_EQ(QStringLiteral("Tolvane Quillon - Tolvane Corvel"), window->windowTitle());
    EXPECT_EQ(QSize(680, 600), window->size());
    EXPECT_EQ(QSize(680, 600), window->sizeHint());
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(QRect(QPoint(25, 0), QPoint(680 - 26, 64)), window->captionRect());
    EXPECT_EQ(QRect(530, 546, 130, 36), window->m_btnLearnMore->geometry());
    EXPECT_EQ(QRect(415, 546, 95, 36), window->m_btnIgnore->geometry());
    EXPECT_EQ(QRect(30, 557, 12, 12), window->m_chkShowAgain->geometry());
    EXPECT_TRUE(window->m_chkShowAgain->isChecked());
    EXPECT_TRUE(window->m_btnLearnMore->text().isEmpty());
    EXPECT_TRUE(window->m_btnIgnore->text().isEmpty());
    EXPECT_TRUE(window->m_chkShowAgain->text().isEmpty());
    EXPECT_EQ(node_kind::CorvelPromoCommander, node->kind());
}

// A request of exactly 10 x 18 pixels paints nothing; any other copies the
// face under it.
TEST_F(CorvelPromoTest, PaintCopiesTheFaceExceptTenByEighteen)
{
    struct Case
    {
        QRect request;
        bool painted;
    };
    const Case cases[] = {
        {QRect(300, 300, 10, 18), false},
        {QRect(300, 300, 10, 17), true},
        {QRect(300, 300, 18, 10), true},
        {QRect(0, 0, 680, 600), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request.width() * 100 + c.request.height());
        const QImage image = Painted(window, QRegion(c.request), {});
        EXPECT_EQ(c.painted, !AllTransparent(image));
    }
}

// Each way out of the window: its result, the setting on disk, the page.
TEST_F(CorvelPromoTest, EachWayOutAnswersAndWritesAsTheBoxSays)
{
    struct Case
    {
        const char *name;
        bool boxTicked;
        std::function<void(CorvelPromoWindow *)> leave;
        int result;
        bool written;
        bool pageOpened;
    };
    const auto learnMore = [](CorvelPromoWindow *w) { w->m_btnLearnMore->click(); };
    const auto dismiss = [](CorvelPromoWindow *w) { w->m_btnIgnore->click(); };
    const auto escape = [](CorvelPromoWindow *w) { QTest::keyClick(w, Qt::Key_Escape); };
    const Case cases[] = {
        {"ticked, product page", true, learnMore, 1, false, true},
        {"ticked, dismiss", true, dismiss, 0, false, false},
        {"cleared, dismiss", false, dismiss, 0, true, false},
        {"cleared, product page", false, learnMore, 1, true, true},
        {"cleared, Escape", false, escape, 0, false, false},
        {"ticked, Escape", true, escape, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.reset(); // the old store leaves before the new one is installed
        settings = std::make_unique<PrivateSettings>(std::initializer_list<const char *>{kKey});
        const QByteArray before = settings->savedGlobal();
        ASSERT_FALSE(before.contains(kKey));
        UrlCatcher browser({"https", "http"});
        window->m_chkShowAgain->setChecked(c.boxTicked);
        QWidget parent;
        Showing showing;
        EXPECT_EQ(c.result, ShowAndAnswer(&parent, c.leave, &showing));
        EXPECT_TRUE(showing.shown);
        EXPECT_TRUE(showing.modal);
        EXPECT_TRUE(showing.parented);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(nullptr, window->parentWidget());
        EXPECT_EQ(window, node->m_window) << "the same window serves every command";

        if (c.written) {
            EXPECT_EQ("false", Stored());
            EXPECT_TRUE(settings->savedGlobal().contains("<show_corvel_promo>false</show_corvel_promo>"));
            settings->Reload();
            EXPECT_EQ("false", Stored()) << "read back from disk";
        } else {
            EXPECT_EQ("<missing>", Stored());
            EXPECT_EQ(before, settings->savedGlobal());
        }
        if (c.pageOpened) {
            ASSERT_EQ(1u, browser.opened.size());
            EXPECT_EQ(QUrl(QString::fromLatin1(CorvelPromoCommander::kProductPage)), browser.opened[0]);
            EXPECT_EQ(QStringLiteral("https"), browser.opened[0].scheme());
        } else {
            EXPECT_TRUE(browser.opened.empty());
        }
    }
}

// The one window keeps the box as the last showing left it.
TEST_F(CorvelPromoTest, TheNextShowingKeepsTheBox)
{
    EXPECT_EQ(0, ShowAndAnswer(nullptr, [](CorvelPromoWindow *w) {
                  w->m_chkShowAgain->click();
                  w->m_btnIgnore->click();
              }));
    bool ticked = true;
    Showing showing;
    EXPECT_EQ(0, ShowAndAnswer(
                     nullptr,
                     [&](CorvelPromoWindow *w) {
                         ticked = w->m_chkShowAgain->isChecked();
                         QTest::keyClick(w, Qt::Key_Escape);
                     },
                     &showing));
    EXPECT_TRUE(showing.parented) << "no parent";
    EXPECT_FALSE(ticked);
}

// Only the promotion's own command class opens it: another class with its
// id is passed on and left alone. The run is framed by the log lines.
TEST_F(CorvelPromoTest, OnlyItsOwnCommandClassOpensItAndTheRunIsLogged)
{
    bool shown = false;
    QTimer::singleShot(0, window, [&] {
        shown = window->isVisible();
        if (shown)
            window->done(-2);
    });
    OtherCommandWith208 other;
    root->execCommand(&other);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_EQ(77, other.m_result);
    EXPECT_EQ(nullptr, other.m_parent);

    TestLogCapture log;
    EXPECT_EQ(0, ShowAndAnswer(nullptr, [](CorvelPromoWindow *w) { w->m_btnIgnore->click(); }));
    const QStringList lines = log.matching(QStringLiteral("\"LoginCommander\""));
    ASSERT_EQ(2, lines.size());
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("execCommand(CorvelPromoCmd) to \"LoginCommander\" enter (thread: ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("execCommand(CorvelPromoCmd) to \"LoginCommander\" leave (thread: ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" 1)"))) << "on the main thread";
}

TEST_F(CorvelPromoTest, Screenshot)
{
    window->show();
    EXPECT_FALSE(Shot(window, QStringLiteral("corvel-promo")).isNull());
    window->m_chkShowAgain->setChecked(false);
    EXPECT_FALSE(Shot(window, QStringLiteral("corvel-promo-box-cleared")).isNull());
    window->hide();
}

} // namespace
