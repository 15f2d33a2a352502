/*
 * Tests the crash reporter Dialog against the tracker fake supplied by TrackerFakeTest. SetUp
 * writes a settings file pointing at the fake, points QUILLON_RESOURCES_DIR and TMPDIR at a
 * temporary tree holding an archive, then creates and shows the Dialog with a spy on programEnded;
 * TearDown restores the environment. Tests that loop over cases call TearDown and SetUp themselves
 * so each case starts with a fresh dialog, then load routes into the fake, click, and inspect the
 * recorded requests and the exit codes the dialog asked for. They cover the form's layout, the
 * text filed, up to three tries, the failure state and the ways of closing.
 */
#include "crashreporter/Dialog.h"

#include "ReporterTestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <memory>

using namespace reporter_test;

namespace {

class DialogTest : public TrackerFakeTest
{
protected:

    // The reporter finds its settings and the archive where the program
    // would: the resources folder and the private folder of TMPDIR.
    void SetUp() override
    {
        TrackerFakeTest::SetUp();
        // The base SetUp can stop on a failed assertion; returning here keeps this SetUp from
        // using the fake in that case.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_root.isValid());
        // The previous values are kept so TearDown can put the environment back for the tests that
        // follow.
        m_savedResources = qgetenv("QUILLON_RESOURCES_DIR");
        m_savedTmp = qgetenv("TMPDIR");
        const QString resources = m_root.filePath(QStringLiteral("Resources"));
        QDir().mkpath(resources);
        ASSERT_TRUE(WriteSettingsFile(resources, SettingsFor(s_fake->base()), s_fake->caFile()));
        qputenv("QUILLON_RESOURCES_DIR", resources.toLocal8Bit());
        qputenv("TMPDIR", m_root.filePath(QStringLiteral("tmp")).toLocal8Bit());
        // The settings, the environment and the archive are all in place before the Dialog is
        // created below.
        ASSERT_FALSE(WritePrivateArchive(m_root.filePath(QStringLiteral("tmp/temp")), ArchiveBytes()).isEmpty());

        m_dialog = std::make_unique<Dialog>();
        // The spy is attached straight after construction so every programEnded emission,
        // including one made during show or the first click, is recorded.
        m_ended = std::make_unique<QSignalSpy>(m_dialog.get(), &Dialog::programEnded);
        m_dialog->show();
    }
    void TearDown() override
    {
        // The spy is dropped before the dialog it watches; the environment is restored last.
        m_ended.reset();
        m_dialog.reset();
        Restore("QUILLON_RESOURCES_DIR", m_savedResources);
        Restore("TMPDIR", m_savedTmp);
    }
    // An empty saved value is treated as unset, so a variable that was set but empty ends up
    // removed.
    static void Restore(const char *name, const QByteArray &value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // Looks a widget up by objectName; the result is null when no child of that type has the name.
    template <class T>
    T *child(const char *name) const
    {
        return m_dialog->findChild<T *>(QString::fromLatin1(name));
    }
    void clickSend() { QTest::mouseClick(child<QPushButton>("pushButtonSend"), Qt::LeftButton); }
    void clickCancel() { QTest::mouseClick(child<QPushButton>("pushButtonCancel"), Qt::LeftButton); }

    // The three ways are driven by closeBy; tests that loop over them rebuild the dialog for each
    // way.
    static constexpr const char *kWaysToClose[] = {"Cancel", "Escape", "close button"};
    void closeBy(const char *way)
    {
        // way is compared through std::string because comparing two const char pointers would
        // compare addresses, not text.
        if (way == std::string("Cancel"))
            clickCancel();
        else if (way == std::string("Escape"))
            QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
        else
            m_dialog->close();
    }

    // The exit codes the dialog asked for, in order.
    QList<int> endings() const
    {
        // The first argument of each programEnded emission is read as the exit code.
        QList<int> codes;
        for (const QList<QVariant> &args : *m_ended)
            codes << args.at(0).toInt();
        return codes;
    }
    // Counts the GET requests for the login page, which is how the tests count tries.
    int loginPages()
    {
        int n = 0;
        // The comparison yields a bool, added as 0 or 1.
        for (const RecordedRequest &r : s_fake->requests())
            n += r.method == QLatin1String("GET") && r.target == QLatin1String(kLoginPath);
        return n;
    }

    QTemporaryDir m_root;
    QByteArray m_savedResources;
    QByteArray m_savedTmp;
    std::unique_ptr<Dialog> m_dialog;
    std::unique_ptr<QSignalSpy> m_ended;
};

TEST_F(DialogTest, FormIsLaidOutAsDesigned)
{
    struct Case
    {
        const char *name;
        const char *kind;
        QRect geometry;
        QString text;
        int pointSize; // 0: the default font
        bool bold;
        bool wordWrap;
    };
    // The order of this table is also the expected creation order of the dialog's child widgets.
    const Case cases[] = {
        {"pushButtonCancel", "QPushButton", QRect(360, 360, 81, 32), QStringLiteral("Cancel"), 0, false, false},
        {"textEdit", "QTextEdit", QRect(60, 270, 491, 31), QString(), 0, false, false},
        {"textEdit_2", "QTextEdit", QRect(20, 100, 531, 121), QString(), 0, false, false},
        {"label", "QLabel", QRect(20, 280, 51, 16), QStringLiteral("mail:"), 0, false, false},
        {"pushButtonSend", "QPushButton", QRect(440, 360, 111, 32), QStringLiteral("Send report"), 0, false, false},
        {"label_3", "QLabel", QRect(20, 0, 541, 51), QStringLiteral("The application Tolvane Quillon has quit unexpectedly."), 16, true, false},
        {"label_4", "QLabel", QRect(20, 40, 541, 71),
         QStringLiteral("The system and other applications have not been affected. A report has been created that you can "
                        "send to Tolvane to help identify the problem."),
         13, false, true},
        {"label_5", "QLabel", QRect(20, 320, 501, 31),
         QStringLiteral("Please help us fix the problem by describing what happened before the crash."), 0, false, true},
        {"label_6", "QLabel", QRect(20, 220, 531, 51),
         QStringLiteral("Providing your email address is optional and will allow us contact you in case we need more details."),
         0, false, true},
    };
    EXPECT_EQ(m_dialog->objectName(), "Dialog");
    EXPECT_EQ(m_dialog->windowTitle(), "Tolvane Quillon CrashReporter");
    EXPECT_EQ(m_dialog->size(), QSize(572, 404));
    // No layout means the geometries checked below are absolute positions that the dialog keeps as
    // set.
    EXPECT_EQ(m_dialog->layout(), nullptr);
    EXPECT_FALSE(m_dialog->isModal());

    QStringList order;
    // Non-widget children are skipped so only the widgets' order is compared.
    for (QObject *o : m_dialog->children()) {
        if (o->isWidgetType())
            order << o->objectName();
    }
    QStringList expected;
    for (const Case &c : cases)
        expected << QString::fromLatin1(c.name);
    EXPECT_EQ(order, expected);

    // A default-constructed QFont carries the application's default point size, used when a case
    // gives 0.
    const QFont standard;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *w = child<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), c.kind);
        EXPECT_EQ(w->geometry(), c.geometry);
        EXPECT_EQ(w->font().pointSize(), c.pointSize ? c.pointSize : standard.pointSize());
        EXPECT_EQ(w->font().bold(), c.bold);
        if (auto *label = qobject_cast<QLabel *>(w)) {
            EXPECT_EQ(label->text(), c.text);
            EXPECT_EQ(label->wordWrap(), c.wordWrap);
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            EXPECT_EQ(button->text(), c.text);
        } else if (auto *edit = qobject_cast<QTextEdit *>(w)) {
            EXPECT_EQ(edit->toPlainText(), c.text);
        }
    }
}

TEST_F(DialogTest, SendFilesTheMessageAsTyped)
{
    struct Case
    {
        const char *name;
        QString mail;
        QString description;
        QByteArray sent;
    };
    // Both fields are filed exactly as typed: the mail text is followed by a dot and CRLF, then
    // the description with its line breaks and spaces kept; empty fields give MAIL: . and an empty
    // MESSAGE.
    const Case cases[] = {
        {"both empty", QString(), QString(), "MAIL: .\r\nMESSAGE: "},
        {"several lines, spaces kept", QStringLiteral("a@b.c\nsecond"), QStringLiteral("  it crashed \n\nagain "),
         "MAIL: a@b.c\nsecond.\r\nMESSAGE:   it crashed \n\nagain "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_TRUE(s_fake->load(SuccessRoutes()));
        child<QTextEdit>("textEdit")->setPlainText(c.mail);
        child<QTextEdit>("textEdit_2")->setPlainText(c.description);
        clickSend();
        // Exit code 0 is already recorded when clickSend returns, so the filing has finished
        // within the click.
        EXPECT_EQ(endings(), QList<int>{0});
        EXPECT_FALSE(child<QPushButton>("pushButtonSend")->isEnabled());
        const QList<RecordedRequest> seen = s_fake->requests();
        // A successful filing makes five requests, and the fifth carries the description form
        // field.
        ASSERT_EQ(seen.size(), 5);
        EXPECT_TRUE(seen[4].body.contains("name=\"description\"\r\n\r\n" + c.sent + "\r\n")) << seen[4].body.constData();
    }
}

TEST_F(DialogTest, TriesUpToThreeTimes)
{
    struct Case
    {
        const char *name;
        QList<FakeAnswer> loginPage;
        int tries;
        QList<int> endings; // right after Send
    };
    // The success answer for the login page is taken from the first answer of the first success
    // route.
    const FakeAnswer ok = SuccessRoutes().first().second.first();
    const FakeAnswer down = FakeAnswer::Status(500);
    const Case cases[] = {
        {"first try files", {ok}, 1, {0}},
        {"third try files", {down, down, ok}, 3, {0}},
        {"every try fails", {down}, 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Only the login page's answers change; every other route answers as in SuccessRoutes.
        ASSERT_TRUE(s_fake->load(With(SuccessRoutes(), QStringLiteral("GET ") + kLoginPath, c.loginPage)));
        // Standard error is captured during the tries so the password check below covers whatever
        // the dialog prints.
        StderrCapture err;
        clickSend();
        // When every try fails no exit code is asked for, so the window stays open.
        EXPECT_EQ(endings(), c.endings);
        EXPECT_EQ(loginPages(), c.tries);
        EXPECT_FALSE(child<QPushButton>("pushButtonSend")->isEnabled());
        EXPECT_FALSE(HoldsPassword(err.text()));
    }
}

// After three failed tries label_5 says so, Send stays disabled, and each of the three ways of
// closing ends with exit code 1.
TEST_F(DialogTest, AfterEveryTryFailedTheWindowSaysSoAndClosingEndsWithOne)
{
    for (const char *way : kWaysToClose) {
        SCOPED_TRACE(way);
        TearDown();
        SetUp();
        ASSERT_TRUE(s_fake->load(With(SuccessRoutes(), QStringLiteral("GET ") + kLoginPath, {FakeAnswer::Status(500)})));
        clickSend();
        EXPECT_TRUE(endings().isEmpty());
        EXPECT_EQ(child<QLabel>("label_5")->text(), "The report could not be sent.");
        // Send stays grey: a click starts nothing.
        clickSend();
        // Still 3 after the second click, showing the disabled Send started no new try.
        EXPECT_EQ(loginPages(), 3);
        closeBy(way);
        EXPECT_EQ(endings(), QList<int>{1});
    }
}

TEST_F(DialogTest, CancelBeforeSendEndsWithoutARequest)
{
    for (const char *way : kWaysToClose) {
        SCOPED_TRACE(way);
        TearDown();
        SetUp();
        ASSERT_TRUE(s_fake->load(SuccessRoutes()));
        closeBy(way);
        // Closing before any send ends with 0 and the fake records no request at all.
        EXPECT_EQ(endings(), QList<int>{0});
        EXPECT_TRUE(s_fake->requests().isEmpty());
    }
}

TEST_F(DialogTest, CancelDuringATryCutsItShort)
{
    // The silence action leaves the login request unanswered, so the first try hangs until it is
    // cancelled.
    ASSERT_TRUE(s_fake->load(With(SuccessRoutes(), QStringLiteral("GET ") + kLoginPath,
                                  {FakeAnswer::Action(QStringLiteral("silence"))})));
    // Cancel once the login page has been asked for.
    QTimer poll;
    // The timer can only fire while clickSend is still inside the send, so this relies on the try
    // keeping the event loop running; Cancel is clicked once the first request has been recorded.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!s_fake->requests().isEmpty()) {
            poll.stop();
            clickCancel();
        }
    });
    poll.start(50);
    clickSend();
    EXPECT_EQ(endings(), QList<int>{0});
    // No later step and no later try.
    QTest::qWait(300);
    // Exactly one request, the login page, shows the cancelled try made no further step and no new
    // try started.
    EXPECT_EQ(s_fake->requests().size(), 1);
    EXPECT_FALSE(child<QPushButton>("pushButtonSend")->isEnabled());
}

} // namespace
