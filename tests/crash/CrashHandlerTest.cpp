/*
 * Tests BreakpadQt's crash capture: removing folders, preparing the dump folder, writing a dump on
 * request, gathering files into a crash archive, and the hand-over that archives files and starts
 * a reporter after a real crash. The fixture gives each test its own folder under one shared root
 * and points TMPDIR there, because the archive folder is derived from the temporary folder. Crash
 * tests run in GoogleTest death-test children that re-run the test body, so the root travels
 * through an environment variable, and every planting step must cope with finding its files
 * already in place. After a child dies, the parent waits for the reporter's marker file. It then
 * checks the dump text, the file modes and the archive entries, and confirms that planted links,
 * FIFOs or foreign folders were neither followed nor replaced.
 */
#include "crash/BreakpadQt.h"

#include "crash/BreakpadExceptionHandler.h"

#include "CrashTestZip.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Xlib last: its macros clash with Qt and GoogleTest names.
#include "support/XvfbServer.h"

namespace {

// The death-test child runs the test body again in a new process; it finds
// the parent's folder through this variable instead of making its own.
const char kRootVariable[] = "QUILLON_CRASH_TEST_ROOT";

// Settings with two values marked SECRET and one ordinary value. The archives must carry this file
// with the SECRET values removed and 20000 kept.
const char kGlobalXml[] =
    "<settings><global><password>SECRET-pass-3</password><RefreshToken>SECRET-token-3</RefreshToken>"
    "<tcp_time_out>20000</tcp_time_out></global></settings>\n";

// Creates any missing parent folders first, so a nested path such as dump/sub/deeper/y.dmp is
// written in one call.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Uses lstat, so a link reports its own mode rather than its target's. Only the permission bits
// (07777) are kept, and 0xffff is returned when the path cannot be examined, a value above 07777
// that no mode check can match.
unsigned Mode(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xffffu;
}

// Polls every 20 ms until the path exists or the limit has passed. The reporter is started by
// another process and may finish after the crashing child has already died.
bool WaitForFile(const QString &path, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(path)) {
        if (timer.elapsed() > milliseconds)
            return false;
        QThread::msleep(20);
    }
    return true;
}

QStringList DumpFiles(const QString &folder)
{
    // Lists only regular, non-hidden files matching *.dmp, in name order. Hidden files such as
    // .keep never count as dumps.
    return QDir(folder).entryList({"*.dmp"}, QDir::Files, QDir::Name);
}

class CrashHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty variable means this is the top-level run: it owns a fresh temporary folder and
        // publishes its path for death-test children. In a child the variable is already set, so
        // the child reuses the parent's folder and never owns or removes it.
        const QByteArray inherited = qgetenv(kRootVariable);
        if (inherited.isEmpty()) {
            m_owned = std::make_unique<QTemporaryDir>();
            ASSERT_TRUE(m_owned->isValid());
            m_root = m_owned->path();
            qputenv(kRootVariable, QFile::encodeName(m_root));
        } else {
            m_root = QFile::decodeName(inherited);
        }
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Each test works in a subfolder named after it, so tests sharing the root never see each
        // other's files.
        m_root += QLatin1Char('/') + QLatin1String(info->name());
        QDir().mkpath(m_root + "/tmp");
        // The crash archive folder lies in the temporary folder; keep it here.
        m_oldTmp = qgetenv("TMPDIR");
        // The previous TMPDIR is kept in m_oldTmp so that TearDown can put it back.
        qputenv("TMPDIR", QFile::encodeName(m_root + "/tmp"));
    }
    void TearDown() override
    {
        // An empty saved value is treated as unset, so TMPDIR is removed rather than left empty.
        // Only the run that created the root clears the root variable.
        if (m_oldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTmp);
        if (m_owned)
            qunsetenv(kRootVariable);
    }

    QByteArray m_oldTmp;
    QString m_root;
    // Set only in the top-level run. Destroying it removes the whole root, with every test's files
    // in it.
    std::unique_ptr<QTemporaryDir> m_owned;
};

TEST_F(CrashHandlerTest, RemoveFolderKeepsHiddenFilesAndNeverFollowsLinks)
{
    const QString outside = m_root + "/outside";
    const QString dump = m_root + "/dump";
    ASSERT_TRUE(WriteFile(outside + "/precious.txt", "keep"));
    ASSERT_TRUE(WriteFile(dump + "/old.dmp", "x"));
    ASSERT_TRUE(WriteFile(dump + "/sub/deeper/y.dmp", "y"));
    ASSERT_TRUE(QFile::link(outside, dump + "/linked_folder"));
    ASSERT_TRUE(QFile::link(outside + "/precious.txt", dump + "/linked_file"));

    // The dump folder holds a link to a folder and a link to a file outside it. removeFolder must
    // delete the links themselves without entering them, so precious.txt keeps its bytes.
    BreakpadQt::removeFolder(dump);
    EXPECT_FALSE(QFileInfo::exists(dump));
    EXPECT_EQ(ReadFile(outside + "/precious.txt"), QByteArray("keep"));

    // In this second pass the folder holds a hidden file. The visible dump goes, but the folder
    // and .keep stay, unlike the first pass where the whole folder was removed.
    ASSERT_TRUE(WriteFile(dump + "/.keep", "hidden"));
    ASSERT_TRUE(WriteFile(dump + "/visible.dmp", "v"));
    BreakpadQt::removeFolder(dump);
    EXPECT_TRUE(QFileInfo::exists(dump + "/.keep"));
    EXPECT_FALSE(QFileInfo::exists(dump + "/visible.dmp"));
}

TEST_F(CrashHandlerTest, SetDumpPathEmptiesAndPrivatisesTheFolderForDumpsOnRequest)
{
    const QString dump = m_root + "/dump";
    ASSERT_TRUE(WriteFile(dump + "/left_from_last_run.dmp", "old"));
    ASSERT_TRUE(WriteFile(dump + "/.hidden", "kept"));
    // The folder starts open to others (0755) and holds an old dump. setDumpPath must therefore
    // both tighten it to 0700 and delete the visible dumps, while keeping hidden files.
    ASSERT_EQ(::chmod(QFile::encodeName(dump).constData(), 0755), 0);

    BreakpadQt::GlobalHandler *handler = BreakpadQt::GlobalHandler::instance();
    handler->setDumpPath(dump);
    EXPECT_EQ(Mode(dump), 0700u);
    EXPECT_TRUE(DumpFiles(dump).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dump + "/.hidden"));

    // Without a crash, writeMinidump writes one dump whose reason is "request" and whose signal is
    // 0. Its file name must be the id that LastDumpId reports, plus .dmp.
    ASSERT_TRUE(handler->writeMinidump());
    const QStringList dumps = DumpFiles(dump);
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_EQ(dumps.front(), QString::fromLatin1(BreakpadQt::ExceptionHandler::LastDumpId()) + ".dmp");
    EXPECT_EQ(Mode(dump + "/" + dumps.front()), 0600u);
    const QString text = QString::fromLatin1(ReadFile(dump + "/" + dumps.front()));
    // The dump is text: a header, the reason and signal lines, a backtrace of 16-hex-digit
    // addresses, a memory map and a closing end line.
    EXPECT_TRUE(text.startsWith("Quillon crash dump 1\nreason: request\nsignal: 0\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("\nbacktrace:\n0x[0-9a-f]{16}\n")));
    EXPECT_TRUE(text.contains("\nmemory_map:\n"));
    EXPECT_TRUE(text.endsWith("\nend\n"));
}

TEST_F(CrashHandlerTest, RelativeDumpPathIsTakenFromTheProgramFolder)
{
    // The name includes the process id, so concurrent runs do not share the folder. The relative
    // name is resolved against the program's folder, not the working directory.
    const QString name = QStringLiteral("crash_test_dumps_%1").arg(QCoreApplication::applicationPid());
    const QString expected = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" + name);
    ASSERT_TRUE(WriteFile(expected + "/stale.dmp", "old"));

    BreakpadQt::GlobalHandler::instance()->setDumpPath(name);
    EXPECT_FALSE(QFileInfo::exists(expected + "/stale.dmp"));
    EXPECT_TRUE(BreakpadQt::GlobalHandler::instance()->writeMinidump());
    EXPECT_EQ(DumpFiles(expected).size(), 1);
    // Removed here because this folder lies outside the fixture's temporary root.
    BreakpadQt::removeFolder(expected);
}

TEST_F(CrashHandlerTest, DumpFolderThatIsALinkGetsNoDumps)
{
    const QString elsewhere = m_root + "/elsewhere";
    const QString dump = m_root + "/dump";
    ASSERT_TRUE(WriteFile(elsewhere + "/precious.txt", "keep"));
    // The dump path is a link to an existing folder. setDumpPath must not empty the link's target,
    // and writeMinidump must fail rather than write there; the link itself is left in place.
    ASSERT_TRUE(QFile::link(elsewhere, dump));

    BreakpadQt::GlobalHandler *handler = BreakpadQt::GlobalHandler::instance();
    handler->setDumpPath(dump);
    EXPECT_FALSE(handler->writeMinidump());
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList{"precious.txt"});
    EXPECT_TRUE(QFileInfo(dump).isSymLink());
}

TEST_F(CrashHandlerTest, MakeZipTakesTopLevelFilesOfEachFolderInOrder)
{
    const QString archiveFolder = m_root + "/temp/";
    const QString dump = m_root + "/temp/dump/";
    const QString resources = m_root + "/Resources/";
    ASSERT_TRUE(QDir().mkpath(archiveFolder));
    ASSERT_TRUE(WriteFile(dump + "same.txt", "from dump"));
    ASSERT_TRUE(WriteFile(resources + "same.txt", "from resources"));
    ASSERT_TRUE(WriteFile(resources + "quillon_global.xml", kGlobalXml));
    ASSERT_TRUE(WriteFile(resources + "translations/de.qm", "sub"));
    ASSERT_TRUE(WriteFile(resources + ".hidden", "h"));

    // The folders end in slashes. The absent folder is skipped without stopping the rest. Only
    // top-level, non-hidden regular files are taken, so translations/de.qm and .hidden are left
    // out, giving three entries.
    BreakpadQt::MakeZip(archiveFolder, {dump, m_root + "/absent/", resources}, "crashreport.zip");

    // Entries are named after what they archive, so the two files of one
    // name stay apart.
    const QString archive = archiveFolder + "crashreport.zip";
    QStringList entries = ziptest::Entries(archive);
    ASSERT_EQ(entries.size(), 3) << ziptest::Listing(archive).toStdString();
    EXPECT_EQ(entries.at(0), "dump/same.txt");
    // The dump folder's entry comes first because that folder is listed first. The order inside
    // Resources is not checked, so those entries are sorted before comparing.
    entries.removeFirst();
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"Resources/quillon_global.xml", "Resources/same.txt"}));
    EXPECT_EQ(ziptest::Content(archive, "dump/same.txt"), QByteArray("from dump"));
    EXPECT_EQ(ziptest::Content(archive, "Resources/same.txt"), QByteArray("from resources"));
    // The settings file is archived with its SECRET values removed and its other settings, such as
    // 20000, kept.
    const QByteArray global = ziptest::Content(archive, "Resources/quillon_global.xml");
    EXPECT_FALSE(global.contains("SECRET")) << global.constData();
    EXPECT_TRUE(global.contains("20000"));
}

// A link or a folder of another user planted on the way to the dump folder
// used to make start-up empty the link's target and write dumps there.
TEST_F(CrashHandlerTest, PlantedLinksOrForeignFoldersStopCapture)
{
    struct Case
    {
        const char *name;
        bool needsRoot;
        // Sets up the trap inside tmp, aimed at victim, before the handler is pointed at
        // tmp/temp/dump.
        void (*plant)(const QString &tmp, const QString &victim);
    };
    // First row: temp is a link to victim, so temp/dump would be victim/dump. Second row: temp is
    // private, but its dump is a link to victim/dump. Third row, root only: temp belongs to
    // another user and is open to all.
    const Case cases[] = {
        {"link in place of temp", false,
         [](const QString &tmp, const QString &victim) { ASSERT_TRUE(QFile::link(victim, tmp + "/temp")); }},
        {"link in place of dump", false,
         [](const QString &tmp, const QString &victim) {
             ASSERT_TRUE(QDir().mkpath(tmp + "/temp"));
             ASSERT_EQ(::chmod(QFile::encodeName(tmp + "/temp").constData(), 0700), 0);
             ASSERT_TRUE(QFile::link(victim + "/dump", tmp + "/temp/dump"));
         }},
        {"temp of another user open to all", true,
         [](const QString &tmp, const QString &) {
             ASSERT_TRUE(QDir().mkpath(tmp + "/temp/dump"));
             ASSERT_EQ(::chmod(QFile::encodeName(tmp + "/temp").constData(), 0777), 0);
             ASSERT_EQ(::chown(QFile::encodeName(tmp + "/temp").constData(), 65534, 65534), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Changing a folder's owner needs root, so that row prints a skip notice and the loop goes
        // on.
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("skipped \"%s\": planting a folder of another user needs root\n", c.name);
            continue;
        }
        // Each row has its own base, so links planted in one row cannot affect the next. Spaces in
        // the row name become underscores in the folder name.
        const QString base = m_root + "/" + QString::fromLatin1(c.name).replace(' ', '_');
        const QString tmp = base + "/tmp";
        const QString victim = base + "/victim";
        ASSERT_TRUE(WriteFile(victim + "/dump/precious.dmp", "keep"));
        ASSERT_TRUE(QDir().mkpath(tmp));
        c.plant(tmp, victim);
        // TMPDIR points at the planted tmp, so the archive folder derived from the temporary
        // folder is the planted temp.
        qputenv("TMPDIR", QFile::encodeName(tmp));

        BreakpadQt::GlobalHandler *handler = BreakpadQt::GlobalHandler::instance();
        handler->setDumpPath(tmp + "/temp/dump");
        // Capture must refuse: writeMinidump fails, and victim/dump keeps exactly its one file,
        // neither emptied nor given a dump.
        EXPECT_FALSE(handler->writeMinidump());
        EXPECT_EQ(ReadFile(victim + "/dump/precious.dmp"), QByteArray("keep"));
        EXPECT_EQ(QDir(victim + "/dump").entryList(QDir::Files), QStringList{"precious.dmp"});
    }
}

// ---- a crashing child ----

enum class Crash { Segv, SegvOnThread, StackOverflow, Abort, SentBus };

// The address the segmentation fault touches, so the dump can be checked.
constexpr uintptr_t kFaultAddress = 0x10;

void WriteToFaultAddress()
{
    // The address goes through a volatile variable, so the store is kept and the fault lands at
    // exactly kFaultAddress.
    volatile uintptr_t address = kFaultAddress;
    *reinterpret_cast<volatile int *>(address) = 1;
}

// Runs off the end of the stack; the handler then needs its own stack.
volatile int g_neverReached = -1;
// Each frame reserves 1 KiB and adds frame[0] after the call returns, so the call is not in tail
// position and the stack keeps growing until it overflows. depth starts at 0 and only rises, so it
// never equals -1.
int Recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth == g_neverReached) // keeps the recursion from looking endless
        return 0;
    return Recurse(depth + 1) + frame[0];
}

// Every case ends in a fatal signal: SIGSEGV on this thread, on a worker thread, or from a stack
// overflow; SIGABRT from abort; and SIGBUS raised directly. Exit code 99 is reached only if no
// signal ended the process, which the KilledBySignal checks reject.
[[noreturn]] void CrashNow(Crash how)
{
    switch (how) {
    case Crash::Segv:
        WriteToFaultAddress();
        break;
    case Crash::SegvOnThread: {
        std::thread worker(WriteToFaultAddress);
        worker.join();
        break;
    }
    case Crash::StackOverflow:
        Recurse(0);
        break;
    case Crash::Abort:
        std::abort();
    case Crash::SentBus:
        std::raise(SIGBUS);
        break;
    }
    std::_Exit(99); // not reached when the crash works
}

// All paths of one crash run sit under one root, so the death-test child and the parent rebuild
// the same paths from it.
struct Layout
{
    QString tmp;       // TMPDIR of the crashing child
    QString dump;      // tmp + "/temp/dump"
    QString archive;   // tmp + "/temp/crashreport.zip"
    QString resources; // logs and settings
    QString reporter;  // the stand-in crash reporter
    QString marker;    // written by the stand-in when started
};

Layout MakeLayout(const QString &root)
{
    Layout l;
    l.tmp = root + "/tmp";
    l.dump = l.tmp + "/temp/dump";
    l.archive = l.tmp + "/temp/crashreport.zip";
    l.resources = root + "/Resources";
    l.reporter = root + "/reporter.sh";
    l.marker = root + "/reporter-started";
    return l;
}

// The reporter is an owner-only executable shell script. It writes "args=N" to a .part file and
// then renames it to the marker, so WaitForFile never sees a half-written marker.
void PrepareLayout(const Layout &l)
{
    ASSERT_TRUE(QDir().mkpath(l.tmp));
    ASSERT_TRUE(WriteFile(l.resources + "/qt.log", "INFO - before the crash\n"));
    ASSERT_TRUE(WriteFile(l.resources + "/quillon_global.xml", kGlobalXml));
    // Records its argument count, then appears under the marker's name at once.
    const QByteArray script = "#!/bin/sh\necho \"args=$#\" > '" + QFile::encodeName(l.marker) + ".part'\nmv '"
        + QFile::encodeName(l.marker) + ".part' '" + QFile::encodeName(l.marker) + "'\n";
    // The script quotes each path in single quotes, so spaces in the root do not split the paths.
    ASSERT_TRUE(WriteFile(l.reporter, script));
    ASSERT_TRUE(QFile::setPermissions(l.reporter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QString HandoverProgram()
{
    // The hand-over program is looked for in a bin folder beside the test program's folder. The
    // tests that need it assert first that it is executable.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../bin/quillon-crash-handover");
}

// Runs in the death-test child: sets the handler up as main does, then crashes.
void SetUpAndCrash(const Layout &l, Crash how, bool reportToSystem)
{
    // TMPDIR is set inside the child as well, so the archive folder the handler derives lies under
    // this layout's tmp.
    qputenv("TMPDIR", QFile::encodeName(l.tmp));
    BreakpadQt::GlobalHandler *handler = BreakpadQt::GlobalHandler::instance();
    handler->setResourcesPath(l.resources);
    handler->setHandoverProgram(HandoverProgram());
    handler->setReporterProgram(l.reporter);
    handler->setDumpPath(l.tmp + "/temp/dump");
    handler->setReportCrashesToSystem(reportToSystem);
    CrashNow(how);
}

// The backtrace holds at least one address inside this test program.
bool BacktraceReachesTheProgram(const QString &dump)
{
    // Takes the text between the two headers as frame addresses. 12 is the length of the
    // newline-wrapped "backtrace:" header, and 13 that of "memory_map:". A frame counts when it
    // falls inside a map line that ends with this program's canonical path and starts with
    // "start-end" in hex; for example, 401234 lies within 400000-402000.
    const int bt = dump.indexOf("\nbacktrace:\n");
    const int map = dump.indexOf("\nmemory_map:\n");
    // A missing header, or a map placed before the backtrace, fails the check.
    if (bt < 0 || map < bt)
        return false;
    const QStringList frames = dump.mid(bt + 12, map - bt - 12).split('\n', Qt::SkipEmptyParts);
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QStringList mappings = dump.mid(map + 13).split('\n', Qt::SkipEmptyParts);
    for (const QString &frame : frames) {
        const quint64 pc = frame.toULongLong(nullptr, 16);
        for (const QString &line : mappings) {
            if (!line.endsWith(program))
                continue;
            const QStringList range = line.section(' ', 0, 0).split('-');
            if (range.size() == 2 && pc >= range[0].toULongLong(nullptr, 16) && pc < range[1].toULongLong(nullptr, 16))
                return true;
        }
    }
    return false;
}

TEST_F(CrashHandlerTest, CrashLeavesDumpArchiveAndStartsTheReporter)
{
    struct Case
    {
        const char *name;
        Crash how;
        int signal;
        const char *signalName;
    };
    // Each row crashes in a different way. The signal is the one the child must die of and the one
    // the dump must name.
    const Case cases[] = {
        {"segv", Crash::Segv, SIGSEGV, "SIGSEGV"},
        {"segv_on_thread", Crash::SegvOnThread, SIGSEGV, "SIGSEGV"},
        {"stack_overflow", Crash::StackOverflow, SIGSEGV, "SIGSEGV"},
        {"abort", Crash::Abort, SIGABRT, "SIGABRT"},
        {"sent_bus", Crash::SentBus, SIGBUS, "SIGBUS"},
    };
    ASSERT_TRUE(QFileInfo(HandoverProgram()).isExecutable()) << "build quillon-crash-handover first";

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Layout l = MakeLayout(m_root + "/" + c.name);
        PrepareLayout(l);

        // The child re-runs this test up to the crash. With reporting to the system on, the
        // handler writes the dump and the process must still die of the original signal.
        EXPECT_EXIT(SetUpAndCrash(l, c.how, true), ::testing::KilledBySignal(c.signal), "");

        // The reporter runs after the child has gone, so the parent waits up to 30 s. "args=0"
        // means it was started without arguments.
        ASSERT_TRUE(WaitForFile(l.marker, 30000)) << "the reporter was not started";
        EXPECT_EQ(ReadFile(l.marker), QByteArray("args=0\n"));

        const QStringList dumps = DumpFiles(l.dump);
        ASSERT_EQ(dumps.size(), 1);
        const QString dump = QString::fromLatin1(ReadFile(l.dump + "/" + dumps.front()));
        EXPECT_TRUE(dump.contains(QStringLiteral("\nsignal: %1\nsignal_name: %2\n").arg(c.signal).arg(c.signalName)))
            << dump.left(400).toStdString();
        // Only the write to kFaultAddress has a known address, printed as 16 hex digits, so only
        // the two rows that make that write are checked for it.
        if (c.how == Crash::Segv || c.how == Crash::SegvOnThread) {
            EXPECT_TRUE(dump.contains("\nfault_address: 0x0000000000000010\n")) << dump.left(400).toStdString();
        }
#if defined(__x86_64__)
        // The register block is checked only on x86-64, where its first line names rax.
        EXPECT_TRUE(dump.contains(QRegularExpression("\nregisters:\nrax: 0x[0-9a-f]{16}\n")));
#endif
        EXPECT_TRUE(BacktraceReachesTheProgram(dump)) << dump.toStdString();
        EXPECT_TRUE(dump.endsWith("\nend\n"));
        // The handler leaves the dump folder, temp and the archive readable only by their owner.
        EXPECT_EQ(Mode(l.dump), 0700u);
        EXPECT_EQ(Mode(l.tmp + "/temp"), 0700u);
        EXPECT_EQ(Mode(l.archive), 0600u);

        // The entry order is not checked. The archive must hold the dump under dump/ with the same
        // bytes as the file, the log unchanged, and the settings without SECRET values.
        QStringList entries = ziptest::Entries(l.archive);
        entries.sort();
        EXPECT_EQ(entries, (QStringList{"Resources/qt.log", "Resources/quillon_global.xml", "dump/" + dumps.front()}))
            << ziptest::Listing(l.archive).toStdString();
        EXPECT_EQ(ziptest::Content(l.archive, "dump/" + dumps.front()), dump.toLatin1());
        EXPECT_EQ(ziptest::Content(l.archive, "Resources/qt.log"), QByteArray("INFO - before the crash\n"));
        EXPECT_FALSE(ziptest::Content(l.archive, "Resources/quillon_global.xml").contains("SECRET"));
    }
}

// With reporting to the system off, the handler that was there before ours
// gets the signal after the dump is written.
int g_previousMarkerFd = -1;
// Runs in the child as the handler that was installed before the crash handler. It uses only write
// and _exit, and exit code 42 rather than 43 shows the marker line was fully written.
extern "C" void PreviousHandler(int)
{
    if (::write(g_previousMarkerFd, "previous\n", 9) != 9)
        ::_exit(43);
    ::_exit(42);
}

TEST_F(CrashHandlerTest, NotReportingToTheSystemHandsTheSignalToThePreviousHandler)
{
    ASSERT_TRUE(QFileInfo(HandoverProgram()).isExecutable()) << "build quillon-crash-handover first";
    const Layout l = MakeLayout(m_root);
    PrepareLayout(l);
    const QString previousMarker = m_root + "/previous";

    // The previous handler is installed before SetUpAndCrash, so the crash handler finds it
    // already there. With reporting off, the process ends through it with code 42 instead of dying
    // of SIGSEGV.
    auto child = [&] {
        g_previousMarkerFd = ::open(QFile::encodeName(previousMarker).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        struct sigaction action = {};
        action.sa_handler = PreviousHandler;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGSEGV, &action, nullptr);
        SetUpAndCrash(l, Crash::Segv, false);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(42), "");

    EXPECT_EQ(ReadFile(previousMarker), QByteArray("previous\n"));
    // Even with the signal handed on, the dump is written and the reporter is started.
    EXPECT_EQ(DumpFiles(l.dump).size(), 1);
    EXPECT_TRUE(WaitForFile(l.marker, 30000)) << "the reporter was not started";
}

// Regression: the hand-over printed a "--- zip adding" line per file on the
// console of the program that crashed (64 of them after a lost display).
// They go to the hand-over's own log beside the archive, a file of its own
// whatever stood at its name.
TEST_F(CrashHandlerTest, HandoverWritesItsProgressToItsOwnLogNotTheConsole)
{
    ASSERT_TRUE(QFileInfo(HandoverProgram()).isExecutable()) << "build quillon-crash-handover first";
    // The rows plant something at the log's name: nothing, a link to a file outside, a FIFO, or a
    // file owned by another user (only as root, otherwise the user's own file).
    enum Planted { Nothing, LinkOutside, Fifo, OthersFile };
    struct Case {
        const char *name;
        Planted planted;
    };
    const Case cases[] = {{"nothing there", Nothing},
                          {"a link to a file outside", LinkOutside},
                          {"a FIFO", Fifo},
                          {"another user's file (as root; the user's own otherwise)", OthersFile}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row's folder is named by the enum's number, and so is its outside file.
        const Layout l = MakeLayout(m_root + "/" + QString::number(int(c.planted)));
        PrepareLayout(l);
        const QString log = l.tmp + "/temp/" + QLatin1String(BreakpadQt::kHandoverLogName);
        const QString outside = m_root + "/outside-" + QString::number(int(c.planted));
        ASSERT_TRUE(WriteFile(outside, "untouched\n"));
        ASSERT_TRUE(QDir().mkpath(l.tmp + "/temp"));
        // temp is made owner-only first, so the rows differ only in what stands at the log's name.
        ASSERT_TRUE(QFile::setPermissions(l.tmp + "/temp", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Planted once: the death-test child runs this again.
        struct stat st {};
        // lstat is used rather than exists, so a link or a FIFO counts as present. The child
        // re-runs this code and must not plant twice, since link and mkfifo would fail on an
        // existing name.
        const bool there = ::lstat(QFile::encodeName(log).constData(), &st) == 0;
        if (c.planted == LinkOutside && !there) {
            ASSERT_TRUE(QFile::link(outside, log));
        }
        if (c.planted == Fifo && !there) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
        }
        if (c.planted == OthersFile && !there) {
            ASSERT_TRUE(WriteFile(log, "someone else's\n"));
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(QFile::encodeName(log).constData(), 65534, 65534), 0);
            }
        }
        const QString console = l.tmp + "/console";

        auto child = [&] {
            // The child's stdout and stderr go to the console file, so any line printed on the
            // crashing program's console is caught there.
            const int fd = ::open(QFile::encodeName(console).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            SetUpAndCrash(l, Crash::Segv, true);
        };
        EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGSEGV), "");
        // The reporter comes after the archive and the lines about it.
        ASSERT_TRUE(WaitForFile(l.marker, 30000)) << "the reporter was not started";
        EXPECT_FALSE(ReadFile(console).contains("zip adding")) << ReadFile(console).toStdString();
        // Whatever was planted, the log must end up a regular file rather than a link, with mode
        // 0600, owned by the running user and holding the progress lines, while the outside file
        // stays untouched.
        EXPECT_TRUE(QFileInfo(log).isFile() && !QFileInfo(log).isSymLink());
        EXPECT_EQ(Mode(log), 0600u);
        EXPECT_EQ(QFileInfo(log).ownerId(), ::geteuid());
        EXPECT_TRUE(ReadFile(log).contains("--- zip adding")) << ReadFile(log).toStdString();
        EXPECT_EQ(ReadFile(outside), QByteArray("untouched\n"));
    }
}

// Regression: with an archive folder that was not the user's own, the crash
// child unlinked the quiet output ("/dev/null") and made a regular file in
// its place: run as root, a crash replaced the machine's /dev/null. A FIFO
// stands in for it here; it has to be opened and written, not replaced.
TEST_F(CrashHandlerTest, HandoverOnlyOpensTheQuietOutputOutsideItsOwnFolder)
{
    ASSERT_TRUE(QFileInfo(HandoverProgram()).isExecutable()) << "build quillon-crash-handover first";
    struct Case
    {
        const char *name;
        bool needsRoot;
        // Plants temp (once: the death-test child runs this again).
        void (*plant)(const QString &temp, const QString &victim);
    };
    // First row, root only: temp is owned by another user. Second row: temp is a link to victim,
    // planted only if the parent has not already made it.
    const Case cases[] = {
        {"temp of another user", true,
         [](const QString &temp, const QString &) {
             ASSERT_TRUE(QDir().mkpath(temp));
             ASSERT_EQ(::chown(QFile::encodeName(temp).constData(), 65534, 65534), 0);
         }},
        {"link in place of temp", false,
         [](const QString &temp, const QString &victim) {
             ASSERT_TRUE(QDir().mkpath(victim));
             if (!QFileInfo(temp).isSymLink()) {
                 ASSERT_TRUE(QFile::link(victim, temp));
             }
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("skipped \"%s\": planting a folder of another user needs root\n", c.name);
            continue;
        }
        const Layout l = MakeLayout(m_root + "/" + QString::fromLatin1(c.name).replace(' ', '_'));
        PrepareLayout(l);
        const QString temp = l.tmp + "/temp";
        const QString victim = l.tmp + "/victim";
        c.plant(temp, victim);
        const QString quiet = l.tmp + "/null";
        if (!QFileInfo::exists(quiet)) {
            // The quiet output is a FIFO at tmp/null, made once because the child re-runs this
            // code. Mode 0666 lets any process open it for writing.
            ASSERT_EQ(::mkfifo(QFile::encodeName(quiet).constData(), 0666), 0);
        }
        // A reader, so that the hand-over's open does not fail on a FIFO
        // nobody reads.
        const int reader = ::open(QFile::encodeName(quiet).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const QString console = l.tmp + "/console";

        auto child = [&] {
            const int fd = ::open(QFile::encodeName(console).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            // setQuietOutput is called only in the child, before the rest of the set-up.
            BreakpadQt::GlobalHandler::instance()->setQuietOutput(quiet);
            SetUpAndCrash(l, Crash::Segv, true);
        };
        EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGSEGV), "");
        // The hand-over says why there is no archive before it starts the
        // reporter.
        const bool started = WaitForFile(l.marker, 30000);
        QByteArray heard;
        char buffer[4096];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
            heard.append(buffer, int(n));
        ::close(reader);
        EXPECT_TRUE(started) << "the reporter was not started";

        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(quiet).constData(), &st), 0);
        // The path itself must still be a FIFO, not a regular file made in its place.
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the quiet output was replaced: mode " << std::oct << st.st_mode;
        // The reason for the missing archive goes only to the quiet output. No "---" line reaches
        // the console, and no log is made in temp or in victim.
        EXPECT_TRUE(heard.contains("--- can't create zip file")) << heard.constData();
        EXPECT_FALSE(ReadFile(console).contains("---")) << ReadFile(console).constData();
        const QString log = QLatin1String(BreakpadQt::kHandoverLogName);
        EXPECT_FALSE(QFileInfo::exists(temp + "/" + log));
        EXPECT_FALSE(QFileInfo::exists(victim + "/" + log));
    }
}

// Regression: after the display had gone away the hand-over started the
// crash reporter there, which could not show its window; and a stopped X
// server held the hand-over's check for ever. The archive is still written;
// the reporter is started only where its display answers in time.
TEST_F(CrashHandlerTest, HandoverStartsTheReporterOnlyWhereTheDisplayAnswers)
{
    enum Server { NoServer, Running, Stopped };
    struct Case
    {
        const char *name;
        Server server;
        bool canShow;
    };
    const Case cases[] = {
        {"no server at the number", NoServer, false},
        {"a server that answers", Running, true},
        {"a stopped server", Stopped, false}, // last: the rows share one server
    };
    // The hand-over's display check reads these variables in this process, so they are saved and
    // restored after every row. An unset variable gives a null array and is restored by unsetting
    // it.
    const char *names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    QByteArray kept[3];
    for (int i = 0; i < 3; ++i)
        kept[i] = qgetenv(names[i]);
    std::optional<XvfbServer> server;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.server != NoServer && !XvfbServer::installed()) {
            std::printf("skipped \"%s\": Xvfb is not installed\n", c.name);
            continue;
        }
        const Layout l = MakeLayout(m_root + "/" + QString::fromLatin1(c.name).replace(' ', '_'));
        PrepareLayout(l);
        ASSERT_TRUE(QDir().mkpath(l.tmp + "/temp"));
        ASSERT_TRUE(QFile::setPermissions(l.tmp + "/temp", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QByteArray display;
        if (c.server == NoServer) {
            // Counts up from 4000 to a display number with no socket under /tmp/.X11-unix, so
            // nothing can answer there.
            int gone = 4000;
            while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(gone)))
                ++gone;
            display = ":" + QByteArray::number(gone);
        } else {
            // One server is started the first time a row needs it and is reused by the later rows.
            if (!server) {
                server.emplace();
                ASSERT_TRUE(server->start());
            }
            display = server->name().toLatin1();
        }
        // Only the stopped row freezes the server with SIGSTOP, so connections to it hang rather
        // than fail.
        const pid_t stopped = c.server == Stopped ? pid_t(server->processId()) : 0;
        if (stopped > 0) {
            ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
        }
        qputenv("DISPLAY", display);
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("QT_QPA_PLATFORM");

        // On a thread of its own, so that a check that hangs fails the row;
        // the server is continued before the thread is joined.
        std::atomic<bool> canShow{false};
        std::atomic<int> result{-1};
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        // The check and the hand-over run on their own thread, so a hang shows up as a 15 s
        // timeout. SIGCONT is sent before the join, so a waiting thread can finish and the join
        // returns.
        std::thread handover([&] {
            canShow = BreakpadQt::ReporterCanShow();
            result = BreakpadQt::RunHandover(
                {"--archive-folder", l.tmp + "/temp/", "--folder", l.resources + "/", "--reporter", l.reporter});
            done.set_value();
        });
        const bool inTime = finished.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
        if (stopped > 0)
            ::kill(stopped, SIGCONT);
        handover.join();
        for (int i = 0; i < 3; ++i)
            if (kept[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], kept[i]);

        EXPECT_TRUE(inTime) << "the hand-over was still waiting for the display after 15 s";
        EXPECT_EQ(canShow.load(), c.canShow);
        // RunHandover returns 0 and writes the archive whether or not the display answers. The
        // marker must appear only when canShow is expected, and its absence is checked for 2 s.
        EXPECT_EQ(result.load(), 0);
        EXPECT_TRUE(QFileInfo::exists(l.archive));
        if (c.canShow) {
            EXPECT_TRUE(WaitForFile(l.marker, 30000)) << "the reporter was not started";
        } else {
            EXPECT_FALSE(WaitForFile(l.marker, 2000)) << "the reporter was started on a display that does not answer";
        }
    }
}

TEST_F(CrashHandlerTest, HandoverWithoutAPrivateArchiveFolderStillStartsTheReporter)
{
    const Layout l = MakeLayout(m_root);
    PrepareLayout(l);
    const QString shared = m_root + "/shared";
    ASSERT_TRUE(QDir().mkpath(shared));
    // The archive folder is reached through a link. The hand-over must not write the archive into
    // the link's target, yet it must still return 0 and start the reporter.
    ASSERT_TRUE(QFile::link(shared, m_root + "/linked"));

    EXPECT_EQ(BreakpadQt::RunHandover({"--archive-folder", m_root + "/linked/", "--folder", l.resources + "/",
                                       "--reporter", l.reporter}),
              0);
    EXPECT_TRUE(WaitForFile(l.marker, 30000));
    EXPECT_FALSE(QFileInfo::exists(shared + "/crashreport.zip"));
}

} // namespace
