// Where a recording goes and under which names: the base folder for an
// empty stream name, hostile names kept inside the recordings folder, files
// and folders planted at the names a recording takes (links, another
// user's) left as they were, and the same as an ordinary user.

#include <QDateTime>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>

#include <cstring>
#include <map>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Recorder.h"

namespace recorder {

TEST_F(RecorderTest, EmptyStreamNameRecordsInTheBaseFolder)
{
    Chunks(true);
    Chain c(settings::SETTINGS_LEVEL_HIGH, "");
    c.Start();
    c.Feed(0, 10);
    c.Stop();
    const auto reported = m_root.Files();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(QRegularExpression("/00001__\\d{8}-\\d{6}_00000\\.mp4$").match(reported[0].m_fileName.fullName).hasMatch())
        << reported[0].m_fileName.fullName.toStdString();
    EXPECT_EQ(QFileInfo(reported[0].m_fileName.fullName).absolutePath(), m_rec);
}

TEST_F(RecorderTest, HostileNamesStayInTheRecordingsFolder)
{
    struct Case { const char *name; QString stream, user; QString urlPart; };
    const Case cases[] = {
        {"parent folder", "..", "..", "__/__/"},
        {"separators", "../../etc/x", "a/../../b", "a_.._.._b/.._.._etc_x/"},
        {"space and percent", "my stream%", "u", "u/my%20stream%25/"},
    };
    m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
    Global()->Set(settings::gkey::TsUrlString, kPrefix);
    Chunks(true, true);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        QTemporaryDir outer;
        const QString rec = outer.filePath("a/b/rec");
        QDir().mkpath(rec);
        Global()->VideoSaveFolder(rec);
        Chain c(settings::SETTINGS_LEVEL_MEDIUM, k.stream, k.user);
        c.Start();
        c.Feed(0, 60);
        c.Stop();
        const QString canonicalRec = QFileInfo(rec).canonicalFilePath();
        EXPECT_TRUE(QFileInfo(c.node.recordingFolder()).canonicalFilePath().startsWith(canonicalRec + "/"))
            << c.node.recordingFolder().toStdString();
        QStringList outside = FilesBelow(outer.path());
        outside = outside.filter(QRegularExpression("^(?!a/b/rec/)"));
        EXPECT_TRUE(outside.isEmpty()) << outside.join(", ").toStdString();
        ASSERT_FALSE(root.Files().empty());
        const QString archive = Read(c.node.recordingFolder() + "/archive.m3u8");
        EXPECT_TRUE(archive.contains("\n" + kPrefix + k.urlPart + "ts/")) << archive.toStdString();
    }
}

// Regression: hard links to files elsewhere, planted at every name a
// recording started in the next seconds would take (the MP4 and its eleven
// side files), were emptied and overwritten when the broadcast went live;
// a file of another user there received the recording and stayed theirs;
// a link at a playlist's name had the playlist put in place of the file it
// led to. Now what lies at those names, and beyond them, is left as it
// was: a recording takes the next free name, a side file replaces a link
// or hard link by a file of its own, and another user's file stays.
TEST_F(RecorderTest, FilesPlantedAtTheNextNamesAreLeftAsTheyWere)
{
    enum Kind { HardLink, OtherUser, SymLink };
    struct Case {
        const char *name;
        bool chunks;
        Kind kind;      // at the recordings' names
        Kind sideKind;  // at the segments', playlists', manifests' and pages' names
    } cases[] = {
        {"whole file: hard links", false, HardLink, HardLink},
        {"whole file: another user's files", false, OtherUser, OtherUser},
        {"converted chunks: hard links, and links at the side files", true, HardLink, SymLink},
        {"converted chunks: another user's files", true, OtherUser, OtherUser},
    };
    const QStringList sides{"", "_indexroom.hdr_tmp"};
    QStringList tables;
    for (const char *track : {"_0_Video", "_1_Audio"})
        for (const char *t : {"_frameduration", "_keyframe", "_framesize", "_framepos", "_track"})
            tables << QString(track) + t + ".hdr_tmp";
    const QStringList suffixes = sides + tables;
    ASSERT_EQ(suffixes.size(), 12);
    const QStringList sideFiles{"live.m3u8", "archive.m3u8", "live.f4m", "viewer.html", "archive.html"};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        QTemporaryDir outside;
        const QString rec = m_dir.filePath(QString("planted-%1-%2").arg(int(k.kind)).arg(k.chunks));
        const QString folder = k.chunks ? rec + "/stream1" : rec;
        QDir().mkpath(folder + "/mp4");
        QDir().mkpath(folder + "/ts");
        Global()->VideoSaveFolder(rec);
        Chunks(k.chunks, k.chunks);
        // One file outside per kind of name, each 10,000 bytes.
        auto plant = [&](const QString &name, const QString &kind, Kind how) {
            const QString victim = outside.filePath(kind);
            if (!QFile::exists(victim)) {
                QFile f(victim);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(10000, 'v') + kind.toUtf8());
            }
            const QByteArray n = QFile::encodeName(name), v = QFile::encodeName(victim);
            if (how == HardLink) {
                ASSERT_EQ(link(v.constData(), n.constData()), 0) << std::strerror(errno);
            } else if (how == SymLink) {
                ASSERT_EQ(symlink(v.constData(), n.constData()), 0) << std::strerror(errno);
            } else {
                ASSERT_TRUE(QFile::copy(victim, name));
                ASSERT_EQ(lchown(n.constData(), 65534, 65534), 0) << std::strerror(errno);
            }
        };
        QSet<QString> planted;
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = -1; second <= 10; ++second) {
            const QString stamp = now.addSecs(second).toString("yyyyMMdd-hhmmss");
            QStringList names;
            if (!k.chunks) {
                names << folder + "/Tolvane Quillon-" + stamp + "_1628.mp4";
            } else {
                for (int chunk = 1; chunk <= 8; ++chunk) {
                    const QString base = QString("%1_stream1_%2_%3").arg(chunk, 5, 10, QChar('0')).arg(stamp)
                                             .arg((chunk - 1) * 25, 5, 10, QChar('0'));
                    names << folder + "/mp4/" + base + ".mp4";
                    plant(folder + "/ts/" + base + ".ts", "segment", k.sideKind);
                }
            }
            for (const QString &mp4 : names) {
                planted << mp4;
                for (int i = 0; i < suffixes.size(); ++i)
                    plant(mp4 + suffixes[i], QString("side%1").arg(i), k.kind);
            }
        }
        if (k.chunks)
            for (const QString &s : sideFiles)
                plant(folder + "/" + s, s, k.sideKind);
        const std::map<QString, QString> outsideBefore = FolderSnapshot(outside.path());
        const std::map<QString, QString> plantedBefore = FolderSnapshot(rec);

        TestLogCapture log;
        Chain c(settings::SETTINGS_LEVEL_HIGH, "stream1");
        c.Start();
        ASSERT_TRUE(c.node.recording());
        c.FeedAll();
        c.Stop();
        EXPECT_EQ(c.Out(), Fed(TheMedia().units.size()));

        EXPECT_TRUE(FolderSnapshot(outside.path()) == outsideBefore) << "nothing outside is written";
        // The planted names are left, but those the side files replace.
        const std::map<QString, QString> after = FolderSnapshot(rec);
        for (const auto &[name, was] : plantedBefore) {
            const bool sideFile = sideFiles.contains(QFileInfo(name).fileName());
            if (sideFile && k.sideKind != OtherUser) {
                struct stat st {};
                ASSERT_EQ(lstat(QFile::encodeName(rec + "/" + name).constData(), &st), 0) << name.toStdString();
                EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid()) << name.toStdString();
                continue;
            }
            ASSERT_TRUE(after.count(name)) << name.toStdString();
            EXPECT_EQ(after.at(name).toStdString(), was.toStdString()) << name.toStdString();
        }
        const auto reported = root.Files();
        ASSERT_EQ(reported.size(), k.chunks ? 8u : 1u);
        int video = 0;
        for (const LocalFileNameCmd &f : reported) {
            const QString name = f.m_fileName.fullName;
            SCOPED_TRACE(name.toStdString());
            EXPECT_FALSE(planted.contains(name));
            EXPECT_TRUE(QRegularExpression(k.chunks ? "/mp4/\\d{5}_stream1_\\d{8}-\\d{6}_\\d{5}(-\\d+)?\\.mp4$"
                                                    : "/Tolvane Quillon-\\d{8}-\\d{6}_1628(-\\d+)?\\.mp4$")
                            .match(name)
                            .hasMatch());
            struct stat st {};
            ASSERT_EQ(lstat(QFile::encodeName(name).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, geteuid());
            EXPECT_EQ(st.st_nlink, 1u);
            const Probe p = ProbeFile(name);
            EXPECT_EQ(p.videoCodec, "h264");
            EXPECT_EQ(p.audioCodec, "aac");
            video += p.videoFrames;
        }
        EXPECT_EQ(video, 200);
        if (!k.chunks) {
            EXPECT_TRUE(Plays(reported[0].m_fileName.fullName));
        } else if (k.sideKind != OtherUser) {
            EXPECT_EQ(ProbeFile(folder + "/archive.m3u8").videoFrames, 200) << "every segment is listed and read";
            // Names were planted for the test's first seconds only: a chunk
            // opened later (a loaded machine converts slowly) keeps its name.
            int plantedNames = 0;
            for (const LocalFileNameCmd &f : reported)
                plantedNames +=
                    planted.contains(QString(f.m_fileName.fullName).remove(QRegularExpression("-\\d+(?=\\.mp4$)")));
            EXPECT_GE(plantedNames, 1);
            EXPECT_EQ(Read(folder + "/archive.m3u8").count(QRegularExpression("-\\d+\\.ts\\n")), plantedNames);
        }
        if (k.chunks && k.sideKind == OtherUser) {
            EXPECT_GE(log.count("it belongs to another user"), 5) << "each side file left is named in the log";
        }
    }
}

// Regression: a link at a folder a recording reaches (the stream folder,
// the multi-quality user folder, or mp4/ and ts/ in a real stream folder)
// led the recording through it: the outside folder's pages, playlists and
// manifests were replaced, the chunks and segments written there, and the
// recording made nothing of its own in the recordings folder. Another
// user's folder at those names took the recording too. Now such a folder is
// refused and the recording takes the next free name of its own.
TEST_F(RecorderTest, FolderLinksAndOtherUsersFoldersAtTheRecordingsFoldersAreRefused)
{
    enum Where { StreamFolder, UserFolder, Mp4AndTs };
    struct Case {
        const char *name;
        Where where;
        bool otherUser;      // another user's folder rather than a link
        const char *folder;  // where the recording goes, below the recordings folder
    } cases[] = {
        {"a link at the stream folder", StreamFolder, false, "carol/s1-2"},
        {"a link at the user folder", UserFolder, false, "carol-2/s1"},
        {"links at mp4 and ts in the stream folder", Mp4AndTs, false, "carol/s1-2"},
        {"another user's stream folder", StreamFolder, true, "carol/s1-2"},
        {"another user's user folder", UserFolder, true, "carol-2/s1"},
        {"another user's mp4 and ts", Mp4AndTs, true, "carol/s1-2"},
    };
    m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
    Global()->Set(settings::gkey::TsUrlString, kPrefix);
    Chunks(true, true);
    const QStringList sideFiles{"live.m3u8", "archive.m3u8", "live.f4m", "viewer.html", "archive.html"};
    // A published folder's files, with mp4/, ts/ and a stream folder s1/
    // inside; root's, or the other user's.
    auto fill = [&](const QString &folder, bool theirs) {
        for (const char *sub : {"", "/mp4", "/ts", "/s1", "/s1/mp4", "/s1/ts"}) {
            ASSERT_TRUE(QDir().mkpath(folder + sub));
            for (const QString &s : sideFiles + QStringList{"kept.ts", "kept.mp4"}) {
                QFile f(folder + sub + "/" + s);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(5000, 'r') + s.toUtf8());
            }
        }
        if (theirs) {
            QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            QStringList all{folder};
            while (it.hasNext())
                all << it.next();
            for (const QString &p : all)
                ASSERT_EQ(lchown(QFile::encodeName(p).constData(), 65534, 65534), 0) << std::strerror(errno);
        }
    };
    auto link = [](const QString &target, const QString &name) {
        ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0)
            << std::strerror(errno);
    };
    int row = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FileNameRoot root;
        QTemporaryDir outside;
        const QString rec = m_dir.filePath(QString("folders-%1").arg(row++));
        Global()->VideoSaveFolder(rec);
        QStringList watched;  // what must stay as it was: the outside folder, or the other user's
        if (k.where != UserFolder) {
            ASSERT_TRUE(QDir().mkpath(rec + "/carol/s1"));
        }
        if (!k.otherUser) {
            const QString victim = outside.filePath("published");
            fill(victim, false);
            watched << outside.path();
            if (k.where == UserFolder) {
                ASSERT_TRUE(QDir().mkpath(rec));
                link(victim, rec + "/carol");
            } else if (k.where == StreamFolder) {
                ASSERT_TRUE(QDir().rmdir(rec + "/carol/s1"));
                link(victim, rec + "/carol/s1");
            } else {
                link(victim + "/mp4", rec + "/carol/s1/mp4");
                link(victim + "/ts", rec + "/carol/s1/ts");
            }
        } else if (k.where == Mp4AndTs) {
            watched << rec + "/carol/s1/mp4" << rec + "/carol/s1/ts";
        } else {
            watched << (k.where == UserFolder ? rec + "/carol" : rec + "/carol/s1");
        }
        if (k.otherUser)
            for (const QString &w : watched)
                fill(w, true);
        auto snapshot = [&] {
            std::map<QString, QString> all;
            for (const QString &w : watched) {
                struct stat st {};
                all[w] = lstat(QFile::encodeName(w).constData(), &st) == 0 ? QString::number(st.st_uid) : "gone";
                for (const auto &[name, was] : FolderSnapshot(w))
                    all[w + "/" + name] = was;
            }
            return all;
        };
        const std::map<QString, QString> before = snapshot();
        ASSERT_GT(before.size(), 40u);

        TestLogCapture log;
        Chain c(settings::SETTINGS_LEVEL_MEDIUM, "s1", "carol");
        c.Start();
        ASSERT_TRUE(c.node.recording());
        const size_t fed = c.FeedVideo(60);  // three chunks
        c.Stop();
        EXPECT_EQ(c.Out(), Fed(fed));

        EXPECT_TRUE(snapshot() == before) << "nothing of the planted folder or beyond it is written";
        EXPECT_GE(log.count("refused"), 1) << "the refused folder is named in the log";

        // The recording is in a folder of its own, reached without a link.
        const QString folder = rec + "/" + k.folder;
        const QString user = QString(k.folder).section('/', 0, 0), stream = QString(k.folder).section('/', 1, 1);
        EXPECT_EQ(c.node.recordingFolder(), folder);
        auto ownPath = [&](const QString &p) {
            struct stat st {};
            return QFileInfo(p).canonicalFilePath() ==
                       QFileInfo(rec).canonicalFilePath() + "/" + QDir(rec).relativeFilePath(p) &&
                   lstat(QFile::encodeName(p).constData(), &st) == 0 && st.st_uid == geteuid();
        };
        const auto reported = root.Files();
        ASSERT_EQ(reported.size(), 3u);
        int video = 0;
        for (const LocalFileNameCmd &f : reported) {
            const QString name = f.m_fileName.fullName;
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(name.startsWith(folder + "/mp4/"));
            EXPECT_TRUE(ownPath(name));
            EXPECT_TRUE(ownPath(folder + "/ts/" + QFileInfo(name).completeBaseName() + ".ts"));
            video += ProbeFile(name).videoFrames;
        }
        EXPECT_EQ(video, 60);
        for (const QString &s : sideFiles) {
            EXPECT_TRUE(ownPath(folder + "/" + s)) << s.toStdString();
            EXPECT_TRUE(ownPath(rec + "/" + user + "/" + s)) << s.toStdString();
        }
        EXPECT_EQ(ProbeFile(folder + "/ts/" + QFileInfo(reported[0].m_fileName.fullName).completeBaseName() + ".ts")
                      .videoFrames,
                  25);
        // The lists name the folders taken.
        EXPECT_TRUE(Read(folder + "/archive.m3u8").contains("\n" + kPrefix + user + "/" + stream + "/ts/00001_s1_"))
            << Read(folder + "/archive.m3u8").toStdString();
        EXPECT_TRUE(Read(rec + "/" + user + "/archive.m3u8").contains(kPrefix + user + "/" + stream + "/archive.m3u8\n"))
            << Read(rec + "/" + user + "/archive.m3u8").toStdString();
    }
}

namespace {

// Rows run as an ordinary user: each in a child of this test that drops to
// the unprivileged user nobody and records a member of a multi-quality
// broadcast in converted chunks (60 pictures, three chunks); another user's
// folder (mode 0700) may lie at one of the names it takes first.
class OrdinaryUserRecorderTest : public RecorderTest
{
protected:
    enum Theirs { Nowhere, StreamFolder, UserFolder, Mp4 };
    struct Case {
        const char *name;
        Theirs where;
        bool dumpable;
        const char *folder;  // where the recording goes, below the recordings folder
    };
    static constexpr uid_t kUser = 65534, kOther = 65533;

    // In the parent: each row in a child; the other user's folder is left
    // as it was.
    template <size_t N>
    void RunRows(const Case (&cases)[N])
    {
        if (!ChildRole().isEmpty()) {
            RecordAsOrdinaryUser(cases[ChildRole().toInt()]);
            return;
        }
        if (geteuid() != 0)
            GTEST_SKIP() << "the rows drop from root to an ordinary user";
        for (size_t i = 0; i < N; ++i) {
            const Case &k = cases[i];
            SCOPED_TRACE(k.name);
            QTemporaryDir area;
            ASSERT_EQ(chmod(QFile::encodeName(area.path()).constData(), 0755), 0);
            const QString rec = area.filePath("rec");
            const QString theirs = k.where == StreamFolder ? rec + "/carol/s1"
                                   : k.where == UserFolder ? rec + "/carol"
                                   : k.where == Mp4        ? rec + "/carol/s1/mp4"
                                                           : QString();
            ASSERT_TRUE(QDir().mkpath(theirs.isEmpty() ? rec : theirs));
            if (!theirs.isEmpty()) {
                WriteFile(theirs + "/live.m3u8", "theirs");
                ChownAll(theirs, kOther);
                ASSERT_EQ(chmod(QFile::encodeName(theirs).constData(), 0700), 0);
            }
            for (QString mine = QFileInfo(theirs.isEmpty() ? rec + "/x" : theirs).path(); mine.startsWith(rec);
                 mine = QFileInfo(mine).path())
                ASSERT_EQ(lchown(QFile::encodeName(mine).constData(), kUser, kUser), 0);
            const std::map<QString, QString> before =
                theirs.isEmpty() ? std::map<QString, QString>() : FolderSnapshot(theirs);

            const ChildEnd end = RunThisTestAsChild(QString::number(i), area.path());
            EXPECT_TRUE(end.exited && end.code == 0) << end.output.constData();
            if (!theirs.isEmpty()) {
                EXPECT_TRUE(FolderSnapshot(theirs) == before) << "the other user's folder is left as it was";
            }
        }
    }

    // In the child: the recording as the ordinary user, and what it made.
    void RecordAsOrdinaryUser(const Case &k)
    {
        const QString rec = ChildArea() + "/rec";
        ASSERT_EQ(setgroups(0, nullptr), 0) << std::strerror(errno);
        ASSERT_EQ(setresgid(kUser, kUser, kUser), 0) << std::strerror(errno);
        ASSERT_EQ(setresuid(kUser, kUser, kUser), 0) << std::strerror(errno);
        ASSERT_EQ(prctl(PR_SET_DUMPABLE, k.dumpable ? 1 : 0), 0);
        ASSERT_EQ(prctl(PR_GET_DUMPABLE), k.dumpable ? 1 : 0);
        m_settings->SetCurrentSettingsLevel(settings::SETTINGS_LEVEL_MEDIUM_MOBILE);
        Global()->VideoSaveFolder(rec);
        Global()->Set(settings::gkey::TsUrlString, QString());
        Chunks(true, true);
        Chain c(settings::SETTINGS_LEVEL_MEDIUM, "s1", "carol");
        c.Start();
        ASSERT_TRUE(c.node.recording());
        const size_t fed = c.FeedVideo(60);
        c.Stop();
        EXPECT_EQ(c.Out(), Fed(fed));
        const QString folder = rec + "/" + k.folder;
        const QString user = QString(k.folder).section('/', 0, 0), stream = QString(k.folder).section('/', 1, 1);
        EXPECT_EQ(c.node.recordingFolder(), folder);
        const auto reported = m_root.Files();
        ASSERT_EQ(reported.size(), 3u);
        const int pictures[] = {25, 25, 10};
        for (size_t i = 0; i < reported.size(); ++i) {
            const QString name = reported[i].m_fileName.fullName;
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(name.startsWith(folder + "/mp4/"));
            EXPECT_EQ(ProbeFile(folder + "/ts/" + QFileInfo(name).completeBaseName() + ".ts").videoFrames, pictures[i])
                << "every chunk is converted";
        }
        // The master playlist names the stream's folder, which lists them.
        EXPECT_TRUE(Read(rec + "/" + user + "/archive.m3u8").contains("\n" + stream + "/archive.m3u8\n"))
            << Read(rec + "/" + user + "/archive.m3u8").toStdString();
        int frames = 0;
        EXPECT_TRUE(Plays(folder + "/archive.m3u8", &frames));
        EXPECT_EQ(frames, 60);
        // The leak checker looks into this process as it ends.
        prctl(PR_SET_DUMPABLE, 1);
    }
};

} // namespace

// Regression, as an ordinary user: another user's folder it may not enter
// at the stream folder's, the user folder's or mp4's name did not move the
// recording on to the next name (EACCES was not taken for a refusal): the
// stream recorded in the user folder over its master playlists, or nothing
// recorded. The child stays dumpable here, as an ordinary program is.
TEST_F(OrdinaryUserRecorderTest, AnotherUsersFolderItMayNotEnterMovesTheRecordingToTheNextName)
{
    const Case cases[] = {
        {"another user's stream folder", StreamFolder, true, "carol/s1-2"},
        {"another user's user folder", UserFolder, true, "carol-2/s1"},
        {"another user's mp4 in the stream folder", Mp4, true, "carol/s1-2"},
    };
    RunRows(cases);
}

// Regression: an ordinary user's program that may not be inspected (not
// dumpable: started with file capabilities or set-group-id) had every
// chunk's conversion fail, the converter reaching its folders through the
// program's /proc.
TEST_F(OrdinaryUserRecorderTest, AProgramThatMayNotBeInspectedConvertsItsChunks)
{
    const Case cases[] = {{"not dumpable", Nowhere, false, "carol/s1"}};
    RunRows(cases);
}

} // namespace recorder
