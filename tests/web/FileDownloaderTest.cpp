/*
 * Tests FileDownloader against a fake web service: each case loads routes into the fake, runs one
 * download on a fresh downloader, then checks the saved file, the failed flag and error text, the
 * modal boxes raised, and the window and progress commands sent to the root. The fixture points
 * TMPDIR at a temporary directory, so the downloader's private folder lands inside it. It answers
 * every modal question with Ok and records it, so a failure never blocks on a box. WindowRecorder
 * stands in as the root command target, and Run waits for exactly one downloadFinished signal.
 */
#include "web/FileDownloader.h"

#include "Control/CommandTarget.h"
#include "Control/ModalAnswerer.h"
#include "Control/RootTarget.h"
#include "Control/commands/WindowCommands.h"
#include "support/FullDisk.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/WebServiceFake.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using webfake::Answer;

// Progress text is expected to be this caption, a space, the whole percent and a percent sign,
// e.g. "Downloading flash plugin 50%".
const char kCaption[] = "Downloading flash plugin";

// The root as the downloader sees it: records the window commands.
class WindowRecorder : public CommandTarget
{
public:
    // Registers itself as the root so the downloader's window commands reach it; the destructor
    // clears the registration so the root never points at a destroyed recorder.
    WindowRecorder() : CommandTarget(nullptr, "Root", false) { SetRootCommandTarget(this); }
    ~WindowRecorder() override { SetRootCommandTarget(nullptr); }
    void execCommand(Command *cmd) override
    {
        // Only ShowWindowsCmd and ShowProgressCmd are recorded; any other command is ignored.
        if (auto *show = dynamic_cast<ShowWindowsCmd *>(cmd))
            masks.push_back(show->m_mask);
        else if (auto *progress = dynamic_cast<ShowProgressCmd *>(cmd))
            progress_.push_back({progress->m_percent, progress->m_text});
    }
    // Window masks in the order the commands arrived.
    std::vector<int> masks;
    // Percent and text of each progress command, in order.
    std::vector<std::pair<int, QString>> progress_;
};

class FileDownloaderTest : public webfake::ServiceTest
{
protected:
    void SetUp() override
    {
        webfake::ServiceTest::SetUp();
        // If the base setup failed fatally, the fake service is unusable, so the rest is skipped.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_tmp.isValid());
        // The earlier TMPDIR is kept so TearDown can put it back for later tests.
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        // Each question is stored for the test to inspect and answered with Ok.
        SetModalAnswerer([this](const ModalQuestion &q) {
            boxes.push_back(q);
            return int(modal::Ok);
        });
    }
    void TearDown() override
    {
        // The answerer is removed first so it no longer captures this fixture once the test is
        // over.
        SetModalAnswerer(nullptr);
        qputenv("TMPDIR", m_oldTmp);
    }

    // The folder the downloader is expected to use: the temporary path plus "/TolvaneQuillon-" and
    // the effective user id, e.g. ".../TolvaneQuillon-1000" for euid 1000.
    QString folder() const { return m_tmp.path() + QStringLiteral("/TolvaneQuillon-%1").arg(::geteuid()); }
    // The listener name picks one of the fake's endpoints; tests pass "untrusted" to reach one
    // whose certificate the client rejects.
    QString url(const char *path, const char *listener = "https") const
    {
        return s_service->base(QString::fromLatin1(listener)) + QLatin1String(path);
    }

    // Runs one download to its end; false when downloadFinished never came.
    bool Run(FileDownloader &d, const QString &address, const QString &name = QStringLiteral("install.bin"))
    {
        // The spy is connected before Download so an emission made during the call itself is still
        // counted.
        QSignalSpy done(&d, &FileDownloader::downloadFinished);
        d.Download(address, name);
        // Waits up to 20000 ms for the first signal; the result tells the caller whether the
        // download ended at all.
        const bool ended = WaitFor([&] { return done.count() > 0; }, 20000);
        // A predicate that never holds just waits 50 ms, giving a duplicate emission time to
        // arrive before the count is checked.
        WaitFor([] { return false; }, 50); // a second signal would show here
        EXPECT_EQ(done.count(), 1);
        return ended;
    }

    static QByteArray Read(const QString &path)
    {
        QFile f(path);
        // The marker keeps a missing file distinct from an empty one, which the empty-body case
        // expects.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_tmp;
    QByteArray m_oldTmp;
    WindowRecorder root;
    std::vector<ModalQuestion> boxes;
};

TEST_F(FileDownloaderTest, WritesTheFileIntoAPrivateFolder)
{
    QByteArray big(100000, 'x');
    // Bytes cycle through a to z (byte 27 is 'b'), so a dropped or reordered part changes the
    // content.
    for (int i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    struct Case
    {
        const char *name;
        Answer answer;
        QByteArray expected;
        bool lengthKnown;
    };
    // One answer with a known length, one chunked with a 0.05 delay between parts and no total,
    // and one with an empty body.
    const Case cases[] = {
        {"with a length", Answer::Ok(big), big, true},
        {"chunked, no length", Answer::Chunks({"first part, ", "second part"}, 0.05), "first part, second part", false},
        {"empty body", Answer::Ok(), QByteArray(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only /file is served, with this case's answer.
        ASSERT_TRUE(s_service->load({{QStringLiteral("/file"), {c.answer}}}));
        // The recorder lives for the whole test, so its records are cleared per case.
        root.masks.clear();
        root.progress_.clear();
        FileDownloader d;
        // With the UI on, the downloader shows windows and progress, which the checks below
        // expect.
        d.SetUIoptions(true, QString::fromLatin1(kCaption));
        ASSERT_TRUE(Run(d, url("/file")));
        EXPECT_FALSE(d.failed()) << d.errorText().toStdString();
        EXPECT_EQ(d.path(), folder() + QStringLiteral("/install.bin"));
        EXPECT_EQ(Read(d.path()), c.expected);
        // Boxes are never cleared in this test; none may appear in any successful case.
        EXPECT_TRUE(boxes.empty());

        struct stat st;
        // lstat does not follow links, so this checks the folder itself: mode 0700.
        ASSERT_EQ(::lstat(QFile::encodeName(folder()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::lstat(QFile::encodeName(d.path()).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The saved file must be a regular file with no group or other permission bits.
        EXPECT_EQ(st.st_mode & 077, 0u);

        // Each successful shown download sends mask 1 and then mask 4, once each.
        EXPECT_EQ(root.masks, (std::vector<int>{1, 4}));
        ASSERT_FALSE(root.progress_.empty());
        // A 0% step is sent first, even when the body is empty.
        EXPECT_EQ(root.progress_.front(), std::make_pair(0, QStringLiteral("Downloading flash plugin 0%")));
        for (const auto &p : root.progress_) {
            EXPECT_GE(p.first, 0);
            EXPECT_LE(p.first, 100);
            EXPECT_EQ(p.second, QStringLiteral("Downloading flash plugin %1%").arg(p.first));
        }
        // Only a known, non-zero total can reach 100%; a missing or zero total shows no step, as
        // ProgressTextAndStep checks.
        if (c.lengthKnown && !c.expected.isEmpty()) {
            EXPECT_EQ(root.progress_.back().first, 100);
        }
    }
    const QList<webfake::Request> requests = s_service->requests();
    ASSERT_FALSE(requests.isEmpty());
    // The agent string is checked on the first recorded request.
    EXPECT_TRUE(requests.first().header(QStringLiteral("User-Agent")).startsWith(QLatin1String("Tolvane Quillon/")));
}

TEST_F(FileDownloaderTest, ProgressTextAndStep)
{
    struct Case
    {
        qint64 received;
        qint64 total;
        bool shown;
        int step;
        const char *text;
    };
    // Steps are truncated, not rounded: 1023 of 1024 gives 99, and ProgressMessage(42.7) gives 42.
    const Case cases[] = {
        {512, 1024, true, 50, "Downloading flash plugin 50%"},
        {1023, 1024, true, 99, "Downloading flash plugin 99%"},
        {1024, 1024, true, 100, "Downloading flash plugin 100%"},
        {300, -1, false, 0, nullptr}, // no size known: nothing to show
        {0, 0, false, 0, nullptr},
    };
    FileDownloader d;
    d.SetUIoptions(true, QString::fromLatin1(kCaption));
    EXPECT_EQ(d.ProgressMessage(42.7), QStringLiteral("Downloading flash plugin 42%"));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.received << " of " << c.total);
        root.progress_.clear();
        // The slot is called directly, with no download running.
        d.downloadProgressSlot(c.received, c.total);
        if (!c.shown) {
            EXPECT_TRUE(root.progress_.empty());
            continue;
        }
        ASSERT_EQ(root.progress_.size(), 1u);
        EXPECT_EQ(root.progress_[0].first, c.step);
        EXPECT_EQ(root.progress_[0].second, QString::fromLatin1(c.text));
    }
    // Turning the UI off stops progress commands even for a known total.
    d.SetUIoptions(false, QString());
    root.progress_.clear();
    d.downloadProgressSlot(5, 10);
    EXPECT_TRUE(root.progress_.empty());
}

TEST_F(FileDownloaderTest, EachFailureSetsFlagTextAndBox)
{
    struct Case
    {
        const char *name;
        Answer answer;
        const char *listener;
        const char *logLine; // null: none
        const char *boxTitle;
        const char *boxPrefix; // the box text starts with this, then the error text
    };
    // "cut short" announces 100 bytes but sends 10 and closes; "untrusted certificate" goes to the
    // listener whose certificate is refused.
    const Case cases[] = {
        {"not found", Answer::Status(404, "gone"), "https", "FileDownloader::errorSlot: A network error", "File download error", ""},
        {"connection reset", Answer::Action("reset"), "https", "FileDownloader::errorSlot: A network error", "File download error", ""},
        {"cut short", Answer::Ok("0123456789").header(QStringLiteral("Content-Length"), QStringLiteral("100")).closeAfter(),
         "https", "FileDownloader::errorSlot: A network error", "File download error", ""},
        {"untrusted certificate", Answer::Ok("x"), "untrusted", "FileDownloader::sslErrorsSlot: A network error",
         "File download error", ""},
    };
    // Each failure runs shown and silent; a silent one must raise no box, send no window or
    // progress command and log no FileDownloader line.
    for (bool shown : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (shown ? ", shown" : ", silent"));
            ASSERT_TRUE(s_service->load({{QStringLiteral("/file"), {c.answer}}}));
            root.masks.clear();
            root.progress_.clear();
            boxes.clear();
            TestLogCapture log;
            FileDownloader d;
            d.SetUIoptions(shown, QString::fromLatin1(kCaption));
            ASSERT_TRUE(Run(d, url("/file", c.listener)));
            EXPECT_TRUE(d.failed());
            EXPECT_FALSE(d.errorText().isEmpty());
            if (!shown) {
                EXPECT_TRUE(boxes.empty());
                EXPECT_TRUE(root.masks.empty());
                EXPECT_TRUE(root.progress_.empty());
                EXPECT_FALSE(log.contains(QStringLiteral("FileDownloader::")));
                continue;
            }
            ASSERT_EQ(boxes.size(), 1u) << "one box per failure";
            EXPECT_EQ(boxes[0].title, QString::fromLatin1(c.boxTitle));
            // The box text is the case's prefix followed by errorText; every prefix here is empty.
            EXPECT_EQ(boxes[0].text, QString::fromLatin1(c.boxPrefix) + d.errorText());
            EXPECT_EQ(boxes[0].icon, int(modal::Critical));
            EXPECT_EQ(boxes[0].buttons, int(modal::Ok));
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logLine)));
            EXPECT_EQ(root.masks, (std::vector<int>{1, 4}));
        }
    }
}

TEST_F(FileDownloaderTest, OldFilesAndPlantedLinksAreReplacedNotFollowed)
{
    ASSERT_TRUE(s_service->load({{QStringLiteral("/file"), {Answer::Ok("new content")}},
                                 {QStringLiteral("/missing"), {Answer::Status(404)}}}));
    const QString victim = m_tmp.filePath(QStringLiteral("victim.txt"));
    // Rewrites the victim with "keep me" and places either an old file or a link to the victim at
    // the download's target name.
    auto plant = [&](const char *how) {
        QDir().mkpath(folder());
        QFile::remove(folder() + "/install.bin");
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly | QIODevice::Truncate));
        v.write("keep me");
        v.close();
        if (QByteArray(how) == "file") {
            QFile old(folder() + "/install.bin");
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            // The old content is longer than the new, so a file overwritten without truncation
            // would keep a telling tail.
            old.write("old content, longer than the new one");
        } else {
            ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(folder() + "/install.bin").constData()), 0);
        }
    };
    struct Case
    {
        const char *name;
        const char *planted;
        const char *path;
        bool ok;
    };
    const Case cases[] = {
        {"old file, download works", "file", "/file", true},
        {"old file, download fails", "file", "/missing", false},
        {"planted link, download works", "link", "/file", true},
        {"planted link, download fails", "link", "/missing", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plant(c.planted);
        FileDownloader d;
        ASSERT_TRUE(Run(d, url(c.path)));
        EXPECT_EQ(d.failed(), !c.ok);
        QFileInfo target(folder() + "/install.bin");
        EXPECT_FALSE(target.isSymLink());
        if (c.ok) {
            EXPECT_EQ(Read(target.filePath()), QByteArray("new content"));
        } else {
            EXPECT_FALSE(target.exists()) << "the old file is deleted even when the download fails";
        }
        // The victim keeping its content shows the planted link was never written through, whether
        // the download worked or failed.
        EXPECT_EQ(Read(victim), QByteArray("keep me"));
    }
}

TEST_F(FileDownloaderTest, AnUnsafeTargetIsNotOpened)
{
    ASSERT_TRUE(s_service->load({{QStringLiteral("/file"), {Answer::Ok("content")}}}));
    const QString elsewhere = m_tmp.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    struct Case
    {
        const char *name;
        QString fileName;
        bool folderIsLink;
    };
    // A linked folder, a name with a folder part and ".." must each be refused before anything is
    // written.
    const Case cases[] = {
        {"folder replaced by a link", QStringLiteral("install.bin"), true},
        {"name with a folder part", QStringLiteral("../install.bin"), false},
        {"dot-dot", QStringLiteral(".."), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // removeRecursively clears a real folder; QFile::remove clears a link left by an earlier
        // case.
        QDir(folder()).removeRecursively();
        QFile::remove(folder());
        if (c.folderIsLink) {
            ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(folder()).constData()), 0);
        }
        boxes.clear();
        FileDownloader d;
        d.SetUIoptions(true, QString::fromLatin1(kCaption));
        ASSERT_TRUE(Run(d, url("/file"), c.fileName));
        EXPECT_TRUE(d.failed());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("File downloader error"));
        EXPECT_TRUE(boxes[0].text.startsWith(QLatin1String("Error opening save file: "))) << boxes[0].text.toStdString();
        // Nothing may be written through the linked folder.
        EXPECT_TRUE(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        // "../install.bin" would resolve into the temporary root, so nothing may appear there
        // either.
        EXPECT_FALSE(QFile::exists(m_tmp.filePath(QStringLiteral("install.bin"))));
        // Removes the link so the next case starts without it.
        QFile::remove(folder());
    }
}

TEST_F(FileDownloaderTest, AFailingWriteIsReported)
{
    ASSERT_TRUE(s_service->load({{QStringLiteral("/file"), {Answer::Ok(QByteArray(5000, 'z'))}}}));
    // The fault is bound to the download folder; Usable reports whether it can be set up here, and
    // WhyNot says why not.
    FullDisk disk(DiskFault::FileSizeLimit, folder());
    ASSERT_TRUE(disk.Usable()) << disk.WhyNot().toStdString();
    FileDownloader d;
    d.SetUIoptions(true, QString::fromLatin1(kCaption));
    // The fault is set after the downloader exists and just before the download.
    disk.Fill();
    const bool ended = Run(d, url("/file"));
    // Cleared before any assertion, since a failing ASSERT returns early and would leave the fault
    // in place.
    disk.Clear();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(d.failed());
    EXPECT_FALSE(d.errorText().isEmpty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("File downloader error"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Error writing to file: ") + d.errorText());
    EXPECT_EQ(root.masks, (std::vector<int>{1, 4}));
}

} // namespace
