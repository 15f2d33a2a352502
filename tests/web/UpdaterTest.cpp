/*
 * Tests the Updater end to end against the fake service. A check fetches the manifest and compares
 * its forced versions and its suggested version with the updater's own 1.0.25. It asks the root's
 * answerer through an UpdateBoxCmd, downloads the package and checks its SHA256. On success it
 * hands the package to the opener and quits. NewUpdater builds a fresh updater whose quit and
 * opener only record what happens. Check runs one check until Busy is false, and the recorder
 * keeps each message box as "title | text" for comparison.
 */
#include "web/Updater.h"

#include "Control/DebugLog.h"
#include "UpdateTestSupport.h"
#include "WebTestSupport.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"
#include "support/UpdatePackage.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {

using webfake::Answer;
using webfake::Routes;

// Both sections share one package address and one checksum.
struct Offer
{
    QStringList forced;   // Version1, Version2, ...
    QString suggested;    // empty: no suggest_update section
    QString url;          // package address of both sections
    QString sha;          // "-": no SHA256 element
};

QByteArray Manifest(const Offer &o)
{
    // "-" leaves out the SHA256 element, whereas an empty sha would write an empty element.
    const QString checksum = o.sha == QLatin1String("-") ? QString() : QStringLiteral("<SHA256>%1</SHA256>").arg(o.sha);
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<update>");
    if (!o.forced.isEmpty()) {
        xml += QStringLiteral("<force_update>");
        // Forced versions are numbered from 1, so {"1.0.24", "1.0.25"} gives
        // <Version1>1.0.24</Version1><Version2>1.0.25</Version2>.
        for (int i = 0; i < o.forced.size(); ++i)
            xml += QStringLiteral("<Version%1>%2</Version%1>").arg(i + 1).arg(o.forced[i]);
        // The two-argument arg fills %1 and %2 in one pass, so a '%' inside the URL is not
        // substituted again.
        xml += QStringLiteral("<Messagetext>You must update</Messagetext><URL>%1</URL>%2</force_update>").arg(o.url, checksum);
    }
    if (!o.suggested.isEmpty())
        xml += QStringLiteral("<suggest_update><Version>%1</Version><Messagetext>A new version</Messagetext>"
                              "<URL>%2</URL>%3</suggest_update>")
                   .arg(o.suggested, o.url, checksum);
    xml += QStringLiteral("</update>");
    return xml.toUtf8();
}

class UpdaterTest : public WebServiceTest
{
protected:
    void SetUp() override
    {
        WebServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        recorder.install();
        NewUpdater();
    }

    // A fresh updater of version 1.0.25 whose hand-over and quit are recorded.
    void NewUpdater()
    {
        // The records are cleared along with the updater, so each case compares only what it
        // caused itself.
        opened.clear();
        quits = 0;
        recorder.boxes.clear();
        root.answerer->boxes.clear();
        root.answerer->windowMasks.clear();
        root.answerer->progress.clear();
        updater = std::make_unique<Updater>();
        updater->set_version("1.0.25");
        // Quitting only counts, so the test process keeps running.
        updater->SetQuit([this] { ++quits; });
        updater->SetPackageOpener([this](const QString &path) {
            QFile f(path);
            // The checksum is taken when the package is handed over, which proves what was on disk
            // at that moment.
            opened << (f.open(QIODevice::ReadOnly) ? Sha(f.readAll()) : QStringLiteral("<unreadable>"));
            struct stat st {};
            // The package folder's permission bits are kept; cases that open the package expect
            // 0700, and -1 means stat failed.
            folderMode = stat(QFileInfo(path).absolutePath().toLocal8Bit().constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
            // Setting openerResult to false makes the hand-over report failure.
            return openerResult;
        });
    }

    QString PackageUrl() const { return s_service->base() + QLatin1String(kPackageRoute); }

    // One check to its end (manifest, dialog, download, hand-over).
    void Check()
    {
        updater->check_update();
        // Busy stays true through the manifest, the dialog, the download and the hand-over, so
        // waiting for false covers a whole check.
        ASSERT_TRUE(WaitFor([&] { return !updater->Busy(); }, 20000));
    }

    int Requests(const char *path)
    {
        int n = 0;
        // The count covers every recorded request whose target begins with the path.
        for (const auto &r : s_service->requests())
            n += r.target.startsWith(QLatin1String(path)) ? 1 : 0;
        return n;
    }

    UpdateTestRoot root;
    BoxRecorder recorder;
    std::unique_ptr<Updater> updater;
    int quits = 0;
    QStringList opened; // checksum of the package at each hand-over
    int folderMode = -1;
    bool openerResult = true;
};

TEST_F(UpdaterTest, CompareVersionsReadsPartsLeftToRight)
{
    struct Case
    {
        const char *a;
        const char *b;
        bool newer;
    };
    // The first argument is compared as newer than the second. Parts are numeric, so 1.10.0 beats
    // 1.9.0. Equal versions give false, and an empty version on either side gives false. A leading
    // space is ignored, so " 1.0.26" is newer than 1.0.25.
    const Case cases[] = {
        {"1.0.26", "1.0.25", true},  {"1.0.25", "1.0.25", false}, {"1.0.24", "1.0.25", false},
        {"1.10.0", "1.9.0", true},   {"2.0.0", "1.99.99", true},  {"1.1", "1.0.25", false},
        {"2", "1.9", false},         {"1.0.5", "1.1", true},      {"", "1.0", false},
        {"1.0", "", false},          {"3", "2", true},            {" 1.0.26", "1.0.25", true},
        {"1.x.1", "1.0.0", true},    {"1.-1.9", "1.0.0", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(Updater::compareVersions(c.a, c.b), c.newer);
    }
}

TEST_F(UpdaterTest, GetTextTakesTheFirstChildVerbatim)
{
    auto doc = std::make_shared<pugi::xml_document>();
    ASSERT_TRUE(doc->load_string("<update><a> spaced </a><b/><c><d>x</d></c><e><!--n-->t</e></update>", 0xb6));
    // getText returns the first child node's value unchanged, including whitespace and a comment's
    // text. It returns an empty string for an element child, a name that differs in case, or a
    // null document.
    EXPECT_EQ(Updater::getText("update/a", doc), " spaced ");
    EXPECT_EQ(Updater::getText("update/b", doc), "");
    EXPECT_EQ(Updater::getText("update/c", doc), "") << "an element child carries no value";
    EXPECT_EQ(Updater::getText("update/c/d", doc), "x");
    EXPECT_EQ(Updater::getText("update/e", doc), "n") << "the comment is the first child";
    EXPECT_EQ(Updater::getText("update/A", doc), "") << "names match case-sensitively";
    EXPECT_EQ(Updater::getText("update/a", nullptr), "");
}

TEST_F(UpdaterTest, EachManifestAndAnswerEndsAsExpected)
{
    const QByteArray package = Package();
    const QString good = Sha(package);
    enum End { Nothing, Opened, Failed, Quit };
    struct Case
    {
        const char *name;
        QByteArray manifest;
        // 0 installs, 1 skips the version, 2 means remind later or declines a forced update, and
        // -1 leaves 3, the closed dialog.
        int answer;             // the dialog's answer; -1 leaves 3
        const char *skip;       // SkipUpdate before
        int boxType;            // window type of the dialog; -1: none
        End end;
        QStringList boxes;      // message boxes, "title | text"
        const char *skipAfter;
    };
    const QString url = PackageUrl();
    const QStringList failed{QStringLiteral("Error update! | Update failed.")};
    // Forced versions are read from Version1 and must match exactly, so a lone Version2 or "1.0.25
    // " is ignored. The checksum compares without regard to case. SkipUpdate hides only that exact
    // version, and a later version is still offered. A forced update that is declined, closed or
    // fails its checksum ends in a quit.
    const Case cases[] = {
        {"no sections", "<update/>", 0, "", -1, Nothing, {}, ""},
        {"empty body", "", 0, "", -1, Nothing, {}, ""},
        {"malformed", "<update><force_update><Version1>1.0.25", 0, "", -1, Nothing, {}, ""},
        {"forced list must start at Version1",
         "<update><force_update><Version2>1.0.25</Version2><URL>" + url.toUtf8() + "</URL></force_update></update>", 0,
         "", -1, Nothing, {}, ""},
        {"forced on the second listed version", Manifest({{"1.0.24", "1.0.25"}, {}, url, good}), 0, "", 0, Opened, {}, ""},
        {"forced version with a blank does not match", Manifest({{"1.0.25 "}, {}, url, good}), 0, "", -1, Nothing, {}, ""},
        {"forced declined", Manifest({{"1.0.25"}, {}, url, good}), 2, "", 0, Quit, {}, ""},
        {"forced dialog closed", Manifest({{"1.0.25"}, {}, url, good}), -1, "", 0, Quit, {}, ""},
        {"forced wrong checksum ends the program", Manifest({{"1.0.25"}, {}, url, Sha("other")}), 0, "", 0, Quit, failed, ""},
        {"suggested newer installed", Manifest({{}, "1.0.26", url, good}), 0, "", 1, Opened, {}, ""},
        {"suggested checksum in capitals", Manifest({{}, "1.0.26", url, good.toUpper()}), 0, "", 1, Opened, {}, ""},
        {"suggested same version", Manifest({{}, "1.0.25", url, good}), 0, "", -1, Nothing, {}, ""},
        {"suggested version skipped", Manifest({{}, "1.0.26", url, good}), 0, "1.0.26", -1, Nothing, {}, "1.0.26"},
        {"later version after a skip", Manifest({{}, "1.0.27", url, good}), 0, "1.0.26", 1, Opened, {}, "1.0.26"},
        {"skip this version", Manifest({{}, "1.0.26", url, good}), 1, "", 1, Nothing, {}, "1.0.26"},
        {"remind me later", Manifest({{}, "1.0.26", url, good}), 2, "", 1, Nothing, {}, ""},
        {"wrong checksum", Manifest({{}, "1.0.26", url, Sha("other")}), 0, "", 1, Failed, failed, ""},
        {"no checksum", Manifest({{}, "1.0.26", url, "-"}), 0, "", 1, Failed, failed, ""},
        {"package over plain http", Manifest({{}, "1.0.26", s_service->base("http") + kPackageRoute, good}), 0, "", 1, Failed, failed, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_service->load({{kManifestRoute, {Answer::Ok(c.manifest)}},
                                     {kPackageRoute, {Answer::Ok(package)}}}));
        // SkipUpdate is a global setting, so each case sets it before building its updater.
        global()->Set(settings::gkey::SkipUpdate, QString::fromUtf8(c.skip));
        NewUpdater();
        root.answerer->answer = c.answer;
        Check();
        // A check shows at most one dialog; window type 0 is the forced dialog and 1 the
        // suggestion.
        ASSERT_EQ(int(root.answerer->boxes.size()), c.boxType < 0 ? 0 : 1);
        if (c.boxType >= 0) {
            EXPECT_EQ(root.answerer->boxes[0].windowType, c.boxType);
            EXPECT_EQ(root.answerer->boxes[0].versionText, QStringLiteral("Your current version is 1.0.25"));
            EXPECT_EQ(root.answerer->boxes[0].message,
                      c.boxType == 0 ? QStringLiteral("You must update") : QStringLiteral("A new version"));
        }
        EXPECT_EQ(opened, c.end == Opened ? QStringList{good} : QStringList());
        if (c.end == Opened) {
            // Each successful hand-over finds the package in a folder with mode 0700.
            EXPECT_EQ(folderMode, 0700);
        }
        // A quit follows a successful hand-over, and also each forced case that does not install.
        EXPECT_EQ(quits, (c.end == Opened || c.end == Quit) ? 1 : 0);
        EXPECT_EQ(recorder.lines(), c.boxes);
        EXPECT_EQ(global()->Get(settings::gkey::SkipUpdate), QString::fromUtf8(c.skipAfter));
        if (c.end == Failed) {
            // After a failure the package file must be gone and the last window command must be
            // mask 4.
            EXPECT_FALSE(QFileInfo::exists(updater->PackagePath())) << "a failed package is deleted";
            ASSERT_FALSE(root.answerer->windowMasks.empty());
            EXPECT_EQ(root.answerer->windowMasks.back(), 4) << "the main window comes back";
        }
        // A download happens for an opened or failed install, and for a forced update accepted
        // with answer 0. A package address over plain http is refused without any request.
        const bool downloads = c.end == Opened || c.end == Failed || (c.end == Quit && c.answer == 0);
        EXPECT_EQ(Requests(kPackageRoute), downloads && !QByteArray(c.name).contains("plain http") ? 1 : 0);
    }
}

TEST_F(UpdaterTest, DownloadFailuresAreReportedAndNothingIsOpened)
{
    const QByteArray package = Package();
    const QString good = Sha(package);
    struct Case
    {
        const char *name;
        QList<Answer> answers; // of the package route
        QStringList boxes;
        int packageRequests; // -1: the network layer's own retries of a dropped connection vary
    };
    // The first 1000 bytes are sent under a Content-Length of 200000, then the connection closes.
    QByteArray shortBody = package.left(1000);
    // Network errors show an "Autoupdate error" box with the reply's error number, then "Update
    // failed". A redirect to plain http or an endless redirect loop shows only the final box. A
    // failed certificate on the redirect target adds a separate SSL box. The loop is followed
    // kMaxRedirects times after the first request.
    const Case cases[] = {
        {"not found", {Answer::Status(404, "gone")},
         {"Autoupdate error | A network error 203 has occured\r\nRetry scheduled in an hour.", "Error update! | Update failed."}, 1},
        {"server error", {Answer::Status(500, "down")},
         {"Autoupdate error | A network error 401 has occured\r\nRetry scheduled in an hour.", "Error update! | Update failed."}, 1},
        {"connection closed", {Answer::Action("close")},
         {"Autoupdate error | A network error 2 has occured\r\nRetry scheduled in an hour.", "Error update! | Update failed."}, -1},
        {"body shorter than announced", {Answer::Ok(shortBody).header("Content-Length", "200000").closeAfter()},
         {"Autoupdate error | A network error 2 has occured\r\nRetry scheduled in an hour.", "Error update! | Update failed."}, 1},
        {"redirect to plain http", {Answer::Redirect(s_service->base("http") + kPackageRoute)},
         {"Error update! | Update failed."}, 1},
        {"endless redirects", {Answer::Redirect(PackageUrl())}, {"Error update! | Update failed."}, 1 + Updater::kMaxRedirects},
        {"untrusted redirect target", {Answer::Redirect(s_service->base("untrusted") + kPackageRoute)},
         {"Autoupdate error | An SSL network error has occured. We will retry updating in an hour.",
          "Autoupdate error | A network error 6 has occured\r\nRetry scheduled in an hour.", "Error update! | Update failed."}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(s_service->load({{kManifestRoute, {Answer::Ok(Manifest({{}, "1.0.26", PackageUrl(), good}))}},
                                     {kPackageRoute, c.answers}}));
        NewUpdater();
        root.answerer->answer = 0;
        Check();
        EXPECT_EQ(recorder.lines(), c.boxes);
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(quits, 0);
        // No package file remains after any of these failures.
        EXPECT_FALSE(QFileInfo::exists(updater->PackagePath()));
        if (c.packageRequests >= 0) {
            EXPECT_EQ(Requests(kPackageRoute), c.packageRequests);
        }
    }
}

TEST_F(UpdaterTest, RedirectsAndSizelessDownloadsStillHandOverACheckedPackage)
{
    const QByteArray package = Package();
    const QString good = Sha(package);
    QStringList pieces;
    // The package goes out in pieces of 50000 bytes without a Content-Length; a 120000-byte
    // package would be sent as 50000, 50000 and 20000.
    for (int i = 0; i < package.size(); i += 50000)
        pieces << QString::fromLatin1(package.mid(i, 50000));
    struct Case
    {
        const char *name;
        Routes routes;
        int packageRequests;
    };
    const QString other = s_service->base() + QStringLiteral("/pkg/moved.pkg");
    const Case cases[] = {
        {"absolute redirect", {{kPackageRoute, {Answer::Redirect(other)}}, {"/pkg/moved.pkg", {Answer::Ok(package)}}}, 1},
        {"relative redirect chain",
         {{kPackageRoute, {Answer::Redirect("/pkg/a")}}, {"/pkg/a", {Answer::Redirect("moved.pkg")}},
          {"/pkg/moved.pkg", {Answer::Ok(package)}}}, 1},
        {"no Content-Length", {{kPackageRoute, {Answer::Chunks(pieces, 0.05)}}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Routes routes = c.routes;
        // Every case uses the same manifest, offering 1.0.26 at the package route.
        routes.append({kManifestRoute, {Answer::Ok(Manifest({{}, "1.0.26", PackageUrl(), good}))}});
        ASSERT_TRUE(s_service->load(routes));
        NewUpdater();
        root.answerer->answer = 0;
        Check();
        EXPECT_EQ(opened, QStringList{good});
        EXPECT_EQ(quits, 1);
        EXPECT_TRUE(recorder.boxes.empty()) << recorder.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Requests(kPackageRoute), c.packageRequests);
        const auto &progress = root.answerer->progress;
        ASSERT_FALSE(progress.empty());
        // Progress always starts at 0% and ends at 100%, whichever route delivered the bytes.
        EXPECT_EQ(progress.front(), qMakePair(0, QStringLiteral("Downloading update: 0%")));
        if (QByteArray(c.name) == "no Content-Length") {
            // Without a size the amount shows, never a share of an unknown total.
            int amounts = 0;
            for (const auto &p : progress) {
                EXPECT_TRUE(p.first >= 0 && p.first <= 100) << p.first;
                amounts += p.second.endsWith(QLatin1String(" KB")) ? 1 : 0;
            }
            EXPECT_GT(amounts, 0);
        }
        EXPECT_EQ(progress.back(), qMakePair(100, QStringLiteral("Downloading update: 100%")));
    }
}

TEST_F(UpdaterTest, ASuggestionIsEvaluatedOncePerRun)
{
    const QByteArray package = Package();
    struct Case
    {
        const char *name;
        const char *first;  // suggested version of the first manifest
        const char *second; // of the later one
        int firstAnswer;
        int dialogs;
    };
    // Once a run has seen a suggestion, a later check shows no suggestion dialog. This holds after
    // remind later, after an older version that needed no dialog, and after a skip, even when the
    // second manifest offers a newer version.
    const Case cases[] = {
        {"remind later is not asked again", "1.0.26", "1.0.26", 2, 1},
        {"an older suggestion also uses up the run", "1.0.20", "1.0.26", 2, 0},
        {"a skipped suggestion uses up the run", "1.0.26", "1.0.27", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The skip case writes SkipUpdate, so it is cleared before each case.
        global()->Set(settings::gkey::SkipUpdate, QString());
        NewUpdater();
        root.answerer->answer = c.firstAnswer;
        ASSERT_TRUE(s_service->load({{kManifestRoute, {Answer::Ok(Manifest({{}, c.first, PackageUrl(), Sha(package)}))}}}));
        Check();
        root.answerer->answer = 0;
        ASSERT_TRUE(s_service->load({{kManifestRoute, {Answer::Ok(Manifest({{}, c.second, PackageUrl(), Sha(package)}))}}}));
        Check();
        EXPECT_EQ(int(root.answerer->boxes.size()), c.dialogs);
        // No case downloads, because the second check never shows a dialog to accept.
        EXPECT_EQ(Requests(kPackageRoute), 0);
    }
}

TEST_F(UpdaterTest, ForcedUpdateIsStillHonouredAfterASuggestion)
{
    const QByteArray package = Package();
    root.answerer->answer = 2;
    ASSERT_TRUE(s_service->load({{kManifestRoute, {Answer::Ok(Manifest({{}, "1.0.26", PackageUrl(), Sha(package)}))}}}));
    Check();
    root.answerer->answer = 0;
    // The second manifest adds a forced section for 1.0.25 beside the already handled suggestion.
    ASSERT_TRUE(s_service->load({{kManifestRoute, {Answer::Ok(Manifest({{"1.0.25"}, "1.0.26", PackageUrl(), Sha(package)}))}},
                                 {kPackageRoute, {Answer::Ok(package)}}}));
    Check();
    ASSERT_EQ(root.answerer->boxes.size(), 2u);
    // The second dialog is the forced one, so a used-up suggestion does not block a forced update.
    EXPECT_EQ(root.answerer->boxes[1].windowType, 0);
    EXPECT_EQ(opened, QStringList{Sha(package)});
    EXPECT_EQ(quits, 1);
}

TEST_F(UpdaterTest, NoCheckStartsWhileADownloadRuns)
{
    const QByteArray package = Package();
    root.answerer->answer = 0;
    ASSERT_TRUE(s_service->load({{kManifestRoute, {Answer::Ok(Manifest({{}, "1.0.26", PackageUrl(), Sha(package)}))}},
                                 {kPackageRoute, {Answer::Ok(package).delay(1.0)}}}));
    updater->check_update();
    ASSERT_TRUE(WaitFor([&] { return updater->DownloadRunning(); }));
    updater->check_update();
    updater->check_update();
    ASSERT_TRUE(WaitFor([&] { return !updater->Busy(); }, 20000));
    // Checks made during the download do not fetch the manifest again.
    EXPECT_EQ(Requests(kManifestRoute), 1);
    EXPECT_EQ(opened, QStringList{Sha(package)}) << "the running download was not disturbed";
}

TEST_F(UpdaterTest, GoingAwayDuringADownloadShowsNothingAndKeepsNothing)
{
    const QByteArray package = Package();
    root.answerer->answer = 0;
    ASSERT_TRUE(s_service->load({{kManifestRoute, {Answer::Ok(Manifest({{}, "1.0.26", PackageUrl(), Sha(package)}))}},
                                 {kPackageRoute, {Answer::Chunks({"part one", "part two", "part three"}, 1.0)}}}));
    updater->check_update();
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(updater->PackagePath()); }));
    const QString path = updater->PackagePath();
    // Destroying the updater mid-download is the case under test; processEvents then delivers
    // anything it queued.
    updater.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdaterTest, ARedirectedManifestNeverStartsADownload)
{
    const QByteArray package = Package();
    root.answerer->answer = 0;
    // The manifest route redirects to the package address, and the redirect is not followed at
    // all.
    ASSERT_TRUE(s_service->load({{kManifestRoute, {Answer::Redirect(PackageUrl())}}, {kPackageRoute, {Answer::Ok(package)}}}));
    Check();
    EXPECT_TRUE(root.answerer->boxes.empty());
    EXPECT_EQ(Requests(kPackageRoute), 0);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdaterTest, ManifestComesOnlyOverHttpsAndIsCopiedBesideTheSettings)
{
    ASSERT_TRUE(s_service->load({}));
    // A plain http content host is refused at once: Busy is already false and no request is made.
    global()->Set(settings::gkey::ContentServer, s_service->base("http"));
    TestLogCapture log;
    updater->check_update();
    EXPECT_FALSE(updater->Busy());
    EXPECT_EQ(log.count(QStringLiteral("the content host is not an https address: no check")), 1);
    EXPECT_TRUE(s_service->requests().isEmpty());

    global()->Set(settings::gkey::ContentServer, s_service->base("untrusted"));
    // Even a forced update for the running version is not acted on when the host's certificate
    // fails verification.
    ASSERT_TRUE(s_service->load({{kManifestRoute, {Answer::Ok(Manifest({{"1.0.25"}, {}, PackageUrl(), "-"}))}}}));
    Check();
    EXPECT_TRUE(root.answerer->boxes.empty()) << "an untrusted host is not read";
    EXPECT_EQ(quits, 0);

    global()->Set(settings::gkey::ContentServer, s_service->base());
    // 1.0.20 is older than 1.0.25, so this check shows no dialog and only the copy of the manifest
    // is checked.
    const QByteArray manifest = Manifest({{}, "1.0.20", PackageUrl(), "-"});
    ASSERT_TRUE(s_service->load({{kManifestRoute, {Answer::Ok(manifest)}}}));
    Check();
    QFile copy(m_settings->Folder() + QStringLiteral("quillon_updates_mac.xml"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), manifest);
    const auto requests = s_service->requests();
    ASSERT_EQ(requests.size(), 1);
    // The one request arrived on the fake's https listener.
    EXPECT_EQ(requests[0].listener, QStringLiteral("https"));
}

TEST_F(UpdaterTest, OpenerFailureIsReported)
{
    const QByteArray package = Package();
    // The opener receives the package but reports failure.
    openerResult = false;
    root.answerer->answer = 0;
    ASSERT_TRUE(s_service->load({{kManifestRoute, {Answer::Ok(Manifest({{}, "1.0.26", PackageUrl(), Sha(package)}))}},
                                 {kPackageRoute, {Answer::Ok(package)}}}));
    Check();
    EXPECT_EQ(opened, QStringList{Sha(package)});
    EXPECT_EQ(recorder.lines(), QStringList{QStringLiteral("Error update! | Update failed to start.")});
    EXPECT_EQ(quits, 0);
    ASSERT_FALSE(root.answerer->windowMasks.empty());
    // Window mask 1 comes first, and the hand-over failure ends with mask 4.
    EXPECT_EQ(root.answerer->windowMasks.front(), 1);
    EXPECT_EQ(root.answerer->windowMasks.back(), 4);
}

} // namespace
