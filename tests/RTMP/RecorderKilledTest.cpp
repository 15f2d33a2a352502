// Killed recordings: what a kill left (open chunks with their tables, the
// converter's folders, side files' temporaries) is finished and tidied at
// the next start, and nothing else is taken: not the temporaries of a
// recording at work, even one whose start met a scan or one that shares
// its folder with the recording starting.

#include <QDateTime>
#include <QStandardPaths>

#include <atomic>
#include <csignal>
#include <cstring>
#include <map>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Recorder.h"

namespace recorder {

namespace {

// The folder names of a broadcast started at stamp, as the broadcast makes
// them: the stream number 0000, the start time, the member's level in a
// multi-quality broadcast and the video plus audio kbit/s (1628 at every
// level here); the multi-quality user folder.
struct BroadcastNames {
    QString stamp;
    QString stream(const QString &user, const QString &level = QString()) const
    {
        return user + "0000" + stamp + level + "_1628";
    }
    QString userFolder(const QString &user) const { return user + stamp + "_multibitrate"; }
};

QStringList TablesIn(const QString &folder)
{
    return QDir(folder).entryList({"*.hdr_tmp"}, QDir::Files | QDir::Hidden);
}

// The recordings in folder that have tables beside them.
QStringList UnfinishedIn(const QString &folder)
{
    QStringList out;
    for (const QString &mp4 : QDir(folder).entryList({"*.mp4"}, QDir::Files, QDir::Name))
        if (QFile::exists(folder + "/" + mp4 + "_0_Video_framesize.hdr_tmp"))
            out << folder + "/" + mp4;
    return out;
}

// In a child run of a row: the next start's scan of the area's recordings
// folder, as the first recorder's initialize starts it (the node's end would
// cut it short).
void ScanAsTheNextStart()
{
    settings::HarvolySettings *store = GetSettings();
    ASSERT_TRUE(store);
    store->GetGlobal()->VideoSaveFolder(ChildArea() + "/rec");
    TestLogCapture log;
    RTMPFileWriterCommander node(nullptr, "RTMPFileWriterCommander");
    node.initialize();
    EXPECT_TRUE(WaitFor([&] { return log.contains("scanned"); }, 60000));
}

// A converter that leaves "converting" in area when it is started and then
// waits (at most three minutes) for a file "go" there before it converts.
QString WaitingConverter(const QString &area)
{
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    EXPECT_FALSE(ffmpeg.isEmpty());
    const QString path = area + "/converter.sh";
    WriteFile(path, QString("#!/bin/sh\n: > '%1/converting'\ni=0\n"
                            "while [ ! -e '%1/go' ] && [ $i -lt 3600 ]; do sleep 0.05; i=$((i+1)); done\n"
                            "exec '%2' \"$@\"\n")
                        .arg(area, ffmpeg)
                        .toUtf8());
    EXPECT_EQ(chmod(QFile::encodeName(path).constData(), 0755), 0);
    return path;
}

// The hidden names in folder and its ts: temporaries and converters' folders.
QStringList HiddenIn(const QString &folder)
{
    QStringList out;
    for (const QString &f : {folder, folder + "/ts"})
        for (const QString &name : QDir(f).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            if (name.startsWith('.'))
                out << f + "/" + name;
    return out;
}

} // namespace

// Regression: a chunk a kill left open, with its tables, was never
// finished, and the kill's temporaries stayed for ever: each broadcast
// names its folders by its start time, and the next start looked only in
// the recordings folder itself. It now finishes and tidies the folders
// earlier broadcasts made below it as well, and nothing but those: their
// own temporaries only; no link, other user's folder or folder of another
// name is read.
TEST_F(RecorderTest, AKilledBroadcastsChunksAndTemporariesAreTidiedAtTheNextStart)
{
    // "kill <start time>" or "start" in a child.
    const QString role = ChildRole().section(' ', 0, 0);
    const BroadcastNames names{ChildRole().section(' ', 1)};
    if (role == "kill") {
        // The killed run: a broadcast of one quality in chunks, its third
        // chunk open; then a multi-quality one converting both members'
        // chunks, the mobile one's third chunk open, killed while the
        // medium one's second chunk is converted.
        const QString area = ChildArea();
        Global()->VideoSaveFolder(area + "/rec");
        Global()->Set(settings::gkey::ts_converter_path, area + "/converter.sh");
        Chunks(true, false);
        Chain single(settings::SETTINGS_LEVEL_HIGH, names.stream("ann"));
        single.Start();
        single.FeedVideo(60);
        m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
        Chunks(true, true);
        Chain mobile(settings::SETTINGS_LEVEL_MOBILE, names.stream("ann", "-mobile"), names.userFolder("ann"));
        Chain medium(settings::SETTINGS_LEVEL_MEDIUM, names.stream("ann", "-medium"), names.userFolder("ann"));
        mobile.Start();
        mobile.FeedVideo(60);
        medium.Start();
        const size_t fed = medium.FeedVideo(30);
        WriteFile(area + "/kill");
        medium.Feed(fed, TheMedia().units.size());
        FAIL() << "the converter did not end the process";
    }
    if (role == "start") {
        ScanAsTheNextStart();
        return;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's files are made as root";
    QTemporaryDir area;
    ASSERT_TRUE(area.isValid());
    const QString rec = area.filePath("rec");
    ASSERT_TRUE(QDir().mkpath(rec));
    // The converter ends the program it was started by once told to.
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    ASSERT_FALSE(ffmpeg.isEmpty());
    WriteFile(area.filePath("converter.sh"),
              QString("#!/bin/sh\nif [ -e '%1' ]; then kill -KILL \"$PPID\"; exit 1; fi\nexec '%2' \"$@\"\n")
                  .arg(area.filePath("kill"), ffmpeg)
                  .toUtf8());
    ASSERT_EQ(chmod(QFile::encodeName(area.filePath("converter.sh")).constData(), 0755), 0);
    const BroadcastNames made{QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss")};
    const ChildEnd killed = RunThisTestAsChild("kill " + made.stamp, area.path());
    ASSERT_TRUE(!killed.exited && killed.code == SIGKILL) << killed.output.constData();

    const QString single = rec + "/" + made.stream("ann"), user = rec + "/" + made.userFolder("ann");
    const QString mobile = user + "/" + made.stream("ann", "-mobile");
    const QString medium = user + "/" + made.stream("ann", "-medium");
    // What the kill left: two open chunks with their tables, and the
    // converter's folder.
    const QStringList unfinished = UnfinishedIn(single) + UnfinishedIn(mobile + "/mp4");
    ASSERT_EQ(unfinished.size(), 2) << FilesBelow(rec).join(", ").toStdString();
    for (const QString &f : unfinished)
        ASSERT_TRUE(ProbeFile(f).videoFrames <= 0) << f.toStdString() << " was finished by the kill";
    const QStringList converting = QDir(medium + "/ts").entryList({".converting-*"}, QDir::Dirs | QDir::Hidden);
    ASSERT_EQ(converting.size(), 1);
    // Beside them, the temporaries of side files a kill cut short, ours ...
    const QStringList ours{medium + "/.live.m3u8.0a1b2c3d4e5f6", medium + "/.viewer.html.3w5e11264sgsf",
                           user + "/.archive.m3u8.00000000000zz", user + "/.live.f4m.1234567890abc",
                           mobile + "/ts/.converting-0123456789xyz", mobile + "/ts/.converting-Ab12Cd"};
    for (const QString &p : ours) {
        if (p.contains(".converting-")) {
            ASSERT_TRUE(QDir().mkpath(p));
            WriteFile(p + "/segment.ts");
        } else {
            WriteFile(p);
        }
    }
    // ... and what is not: a user's own names, another user's files at our
    // forms, a link.
    QTemporaryDir outside;
    WriteFile(outside.filePath("target"));
    const QStringList kept{medium + "/.live.m3u8.backup", medium + "/.archive.m3u8.0a1b2c3d4e5f6x",
                           medium + "/live.m3u8.0a1b2c3d4e5f6", user + "/.viewer.html.0000000000000",
                           medium + "/ts/.converting-0000000000001/segment.ts", medium + "/.live.m3u8.0000000000002"};
    for (const QString &p : kept.mid(0, 4))
        WriteFile(p);
    ASSERT_TRUE(QDir().mkpath(medium + "/ts/.converting-0000000000001"));
    WriteFile(kept[4]);
    ChownAll(kept[3], 65534);
    ChownAll(medium + "/ts/.converting-0000000000001", 65534);
    ASSERT_EQ(
        symlink(QFile::encodeName(outside.filePath("target")).constData(), QFile::encodeName(kept[5]).constData()), 0);
    // Folders that are not read: a link at a stream folder's name, another
    // user's stream and user folders, a folder of the user's own name; each
    // with a copy of the killed chunk and its tables, and a converter's
    // folder.
    const QString killedChunk = UnfinishedIn(single).value(0);
    auto copyKilled = [&](const QString &folder) {
        ASSERT_TRUE(QDir().mkpath(folder + "/.converting-0000000000003"));
        for (const QString &f : QDir(single).entryList({QFileInfo(killedChunk).fileName() + "*"}, QDir::Files))
            ASSERT_TRUE(QFile::copy(single + "/" + f, folder + "/" + f));
    };
    copyKilled(outside.filePath("published"));
    ASSERT_EQ(symlink(QFile::encodeName(outside.filePath("published")).constData(),
                      QFile::encodeName(rec + "/" + made.stream("eve")).constData()),
              0);
    const QString theirs = rec + "/" + made.stream("mallory"), theirUser = rec + "/" + made.userFolder("mallory");
    copyKilled(theirs);
    copyKilled(theirUser + "/" + made.stream("mallory", "-medium") + "/mp4");
    ChownAll(theirs, 65534);
    ChownAll(theirUser, 65534);
    copyKilled(rec + "/holiday");
    auto untouched = [&] {
        std::map<QString, QString> all;
        for (const QString &folder : {outside.path(), theirs, theirUser, rec + "/holiday"})
            for (const auto &[name, was] : FolderSnapshot(folder))
                all[folder + "/" + name] = was;
        return all;
    };
    const std::map<QString, QString> before = untouched();
    ASSERT_GT(before.size(), 40u);
    // A recording at work meanwhile, as another copy of the program makes
    // it: its open chunk and its temporaries are its own.
    Global()->VideoSaveFolder(rec);
    Chunks(true, true);
    Chain live(settings::SETTINGS_LEVEL_HIGH, made.stream("bob"));
    live.Start();
    const size_t liveFed = live.FeedVideo(30);
    const QString liveFolder = rec + "/" + made.stream("bob");
    const QStringList liveTemporaries{liveFolder + "/.live.m3u8.0000000000004",
                                      liveFolder + "/ts/.converting-0000000000005"};
    WriteFile(liveTemporaries[0]);
    ASSERT_TRUE(QDir().mkpath(liveTemporaries[1]));
    ASSERT_EQ(UnfinishedIn(liveFolder + "/mp4").size(), 1);

    const ChildEnd started = RunThisTestAsChild("start", area.path());
    EXPECT_TRUE(started.exited && started.code == 0) << started.output.constData();
    EXPECT_EQ(UnfinishedIn(liveFolder + "/mp4").size(), 1) << "the chunk being written is left to its writer";
    for (const QString &p : liveTemporaries)
        EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString() << " was taken from the recording at work";
    live.Feed(liveFed, TheMedia().units.size());
    live.Stop();
    int liveFrames = 0;
    EXPECT_TRUE(Plays(liveFolder + "/archive.m3u8", &liveFrames));
    EXPECT_EQ(liveFrames, 200);

    for (const QString &folder : {single, mobile + "/mp4", medium + "/mp4"})
        EXPECT_TRUE(TablesIn(folder).isEmpty()) << folder.toStdString() << TablesIn(folder).join(", ").toStdString();
    for (const QString &f : unfinished) {
        SCOPED_TRACE(f.toStdString());
        const Probe p = ProbeFile(f);
        EXPECT_GT(p.videoFrames, 0) << "the killed chunk is finished from its tables";
        EXPECT_GT(p.audioFrames, 0);
        int frames = 0;
        EXPECT_TRUE(Plays(f, &frames));
        EXPECT_EQ(frames, p.videoFrames);
    }
    EXPECT_FALSE(QFileInfo::exists(medium + "/ts/" + converting[0])) << "the kill's converter folder goes";
    for (const QString &p : ours)
        EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
    for (const QString &p : kept) {
        struct stat st {};
        EXPECT_EQ(lstat(QFile::encodeName(p).constData(), &st), 0) << p.toStdString();
    }
    EXPECT_TRUE(untouched() == before) << "a link, another user's folder or a folder of another name was read";
}

// Regression: a start that met a scan clearing its folder (the scan holds
// it exclusively for that moment) got no hold and held nothing until its
// stop; a scan then took the converter's folder of a chunk being converted,
// and that segment was never listed. The start now waits for the folder;
// one it still cannot hold keeps its temporaries under names no scan takes.
TEST_F(RecorderTest, AStartDuringAScanKeepsItsTemporariesFromTheNextScan)
{
    if (ChildRole() == "scan") {
        ScanAsTheNextStart();
        return;
    }
    struct Case {
        const char *name;
        bool pastTheWait;  // the lock is kept until the start gave up waiting
    } cases[] = {
        {"the scan lets go while the start waits", false},
        {"the folder stays locked past the start's wait", true},
    };
    const Media &m = TheMedia();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        QTemporaryDir area;
        ASSERT_TRUE(area.isValid());
        const QString rec = area.filePath("rec");
        const BroadcastNames names{QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss")};
        const QString folder = rec + "/" + names.stream("ann");
        ASSERT_TRUE(QDir().mkpath(folder));
        Global()->VideoSaveFolder(rec);
        Global()->Set(settings::gkey::ts_converter_path, WaitingConverter(area.path()));
        Chunks(true, true);
        // The stream folder locked as a scan locks it while it clears it.
        const int scanFd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(scanFd, 0);
        ASSERT_EQ(flock(scanFd, LOCK_EX), 0);
        TestLogCapture log;
        Chain c(settings::SETTINGS_LEVEL_HIGH, names.stream("ann"));
        std::atomic<bool> started{false};
        std::thread start([&] {
            c.Start();
            started = true;
        });
        EXPECT_TRUE(WaitFor([&] { return started || (!k.pastTheWait && log.contains("the start waits")); }, 30000));
        ::close(scanFd);
        start.join();
        ASSERT_TRUE(c.node.recording());
        EXPECT_EQ(c.node.recordingFolder(), folder);
        EXPECT_EQ(log.count(folder + " is locked while it is cleared; the start waits for it"), 1);
        EXPECT_EQ(log.count(folder + " not held: still locked"), k.pastTheWait ? 1 : 0);

        // The first chunk's converter waits while a scan runs in another
        // process, as the next start of another copy of the program.
        size_t fed = 0;
        std::thread feed([&] { fed = c.FeedVideo(30); });
        EXPECT_TRUE(WaitFor([&] { return QFile::exists(area.filePath("converting")); }, 30000));
        const QStringList temporaries = HiddenIn(folder);
        EXPECT_EQ(temporaries.size(), 1) << temporaries.join(", ").toStdString();
        const ChildEnd scanned = RunThisTestAsChild("scan", area.path());
        EXPECT_TRUE(scanned.exited && scanned.code == 0) << scanned.output.constData();
        EXPECT_EQ(HiddenIn(folder).join(", ").toStdString(), temporaries.join(", ").toStdString())
            << "the scan took the recording's temporaries";
        WriteFile(area.filePath("go"));
        feed.join();
        c.Feed(fed, m.units.size());
        c.Stop();

        EXPECT_EQ(root.Files().size(), 8u);
        EXPECT_EQ(Read(folder + "/archive.m3u8").count(".ts\n"), 8) << "every chunk's segment is listed";
        int frames = 0;
        EXPECT_TRUE(Plays(folder + "/archive.m3u8", &frames));
        EXPECT_EQ(frames, 200);
        EXPECT_TRUE(HiddenIn(folder).isEmpty()) << HiddenIn(folder).join(", ").toStdString();
    }
}

// Regression: a recorder's start removed the temporaries a kill left in its
// folders without the lock a scan takes. Where two recordings share a folder
// (an empty stream name records in the recordings folder itself), the
// second one's start took the converter's folder of the first one's chunk,
// and that segment was never listed. A folder no recorder holds is still
// cleared at the start.
TEST_F(RecorderTest, AStartLeavesTheTemporariesOfARecordingSharingItsFolder)
{
    QTemporaryDir area;
    ASSERT_TRUE(area.isValid());
    Global()->Set(settings::gkey::ts_converter_path, WaitingConverter(area.path()));
    Chunks(true, true);
    const QString left = m_rec + "/ts/.converting-0000000000006";
    ASSERT_TRUE(QDir().mkpath(left));
    Chain first(settings::SETTINGS_LEVEL_HIGH, "");
    Chain second(settings::SETTINGS_LEVEL_MEDIUM, "");
    first.Start();
    EXPECT_EQ(QDir::cleanPath(first.node.recordingFolder()), m_rec);
    EXPECT_FALSE(QFileInfo::exists(left)) << "what a kill left in a folder no recorder holds goes";

    size_t fed = 0;
    std::thread feed([&] { fed = first.FeedVideo(30); });
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(area.filePath("converting")); }, 30000));
    const QStringList temporaries = HiddenIn(m_rec);
    EXPECT_EQ(temporaries.size(), 1) << temporaries.join(", ").toStdString();
    second.Start();
    EXPECT_EQ(QDir::cleanPath(second.node.recordingFolder()), m_rec) << "the two share a folder";
    EXPECT_EQ(HiddenIn(m_rec).join(", ").toStdString(), temporaries.join(", ").toStdString())
        << "the second start took the first recording's temporaries";
    WriteFile(area.filePath("go"));
    feed.join();
    second.Stop();
    first.Feed(fed, TheMedia().units.size());
    first.Stop();

    EXPECT_EQ(Read(m_rec + "/archive.m3u8").count(".ts\n"), 8) << "every chunk's segment is listed";
    int frames = 0;
    EXPECT_TRUE(Plays(m_rec + "/archive.m3u8", &frames));
    EXPECT_EQ(frames, 200);
}

} // namespace recorder
