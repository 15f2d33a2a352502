// What the recorder rows need once: the test stream, and the bodies of the
// readers and the child runs Recorder.h declares.

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "Recorder.h"

namespace recorder {

// A function-local static, built on the first call and then shared by every caller in the process,
// so each row sees the same units and folder.
Media &TheMedia()
{
    static Media m;
    return m;
}

// What came in, as the sink should see it: units [0, n) on their pins.
std::vector<std::pair<int, unsigned>> Fed(size_t n)
{
    // Pin 0 is taken for video units and 1 for the rest, and n is clamped to the units there are.
    // With units video, audio, video and n = 5, the result is (0,0), (1,1), (0,2).
    std::vector<std::pair<int, unsigned>> out;
    const Media &m = TheMedia();
    for (size_t i = 0; i < n && i < m.units.size(); ++i)
        out.emplace_back(m.units[i].video ? 0 : 1, unsigned(i));
    return out;
}

// Copies one video and one audio stream from ffprobe's JSON into a Probe. When ffprobe prints no
// parsable JSON the object is empty, and the Probe stays as default-constructed. With several
// streams of one kind, the last one listed wins.
Probe ProbeFile(const QString &path)
{
    Probe p;
    const QString out = RunForOutput(
        "ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                    "stream=codec_type,codec_name,width,height,nb_read_packets,duration:format=format_name", "-of",
                    "json", path});
    const QJsonObject root = QJsonDocument::fromJson(out.toUtf8()).object();
    p.format = root["format"].toObject()["format_name"].toString();
    for (const QJsonValue &v : root["streams"].toArray()) {
        const QJsonObject s = v.toObject();
        if (s["codec_type"] == "video") {
            p.videoCodec = s["codec_name"].toString();
            // ffprobe prints packet counts and durations as JSON strings, so they go through
            // toString() first; width and height are JSON numbers. -count_packets is what makes
            // ffprobe fill nb_read_packets.
            p.videoFrames = s["nb_read_packets"].toString().toInt();
            p.videoDuration = s["duration"].toString().toDouble();
            p.width = s["width"].toInt();
            p.height = s["height"].toInt();
        } else if (s["codec_type"] == "audio") {
            p.audioCodec = s["codec_name"].toString();
            p.audioFrames = s["nb_read_packets"].toString().toInt();
            p.audioDuration = s["duration"].toString().toDouble();
        }
    }
    return p;
}

// Decodes only the first input's video to framemd5 on stdout. Each decoded frame yields one line
// starting with its output stream index, so lines beginning "0," count frames.
bool Plays(const QString &input, int *frames, bool live)
{
    QStringList args{"-nostdin", "-v", "error"};
    // These options go to ffmpeg's HLS demuxer, so a live playlist is read from its first listed
    // segment.
    if (live)
        args << "-live_start_index" << "0" << "-m3u8_hold_counters" << "1";
    args << "-i" << input << "-map" << "0:v" << "-f" << "framemd5" << "-";
    QProcess ff;
    ff.setProcessChannelMode(QProcess::MergedChannels);
    ff.start("ffmpeg", args);
    // After 60 s the process is killed and the input counts as not playing, and frames is left
    // untouched.
    if (!ff.waitForFinished(60000)) {
        ff.kill();
        ff.waitForFinished(5000);
        return false;
    }
    const QString out = QString::fromUtf8(ff.readAll());
    if (frames)
        *frames = int(out.split('\n').filter(QRegularExpression("^0,")).size());
    // stderr is merged into the same text, so any message containing "rror", as Error or error
    // does, fails the check even on exit code 0.
    return ff.exitStatus() == QProcess::NormalExit && ff.exitCode() == 0 && !out.contains("rror");
}

// A missing or unreadable file gives an empty string, the same as an empty file.
QString Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Regular files only, hidden ones included, searched through every subfolder. Paths are relative
// to folder and sorted, so two listings compare equal whatever order the filesystem returns.
QStringList FilesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Empty when the variable is unset; RunThisTestAsChild sets it for the child it starts.
QString ChildRole()
{
    return qEnvironmentVariable(kChildRole);
}

QString ChildArea()
{
    return qEnvironmentVariable(kChildArea);
}

// Starts this same test binary again, filtered to the running test, so the child executes the same
// test body with role and area in its environment. It must be called from inside a running test,
// since current_test_info is used unchecked.
ChildEnd RunThisTestAsChild(const QString &role, const QString &area)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildRole, role);
    env.insert(kChildArea, area);
    env.insert("QUILLON_RECORDER_MEDIA", TheMedia().dir.filePath("source.flv"));
    // Its own temporary folders go there too, since a killed child or one
    // run as another user leaves them behind.
    const QString temporary = area + "/tmp";
    QDir().mkpath(temporary);
    env.insert("TMPDIR", temporary);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ChildEnd end;
    // After 120 s the child is killed, so exitStatus reports a crash and exited comes out false,
    // and the output holds only what it printed before.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    end.exited = child.exitStatus() == QProcess::NormalExit;
    end.code = child.exitCode();
    end.output = child.readAll();
    return end;
}

// ASSERT_TRUE only returns from this void function, so a caller that must stop on failure has to
// check HasFatalFailure itself.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The root and every entry below it, hidden and system ones included, go to lchown, so symbolic
// links change owner themselves and their targets are left alone. uid is given for both owner and
// group, and the first failure ends the loop with errno's text in the message.
void ChownAll(const QString &path, uid_t uid)
{
    QStringList all{path};
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    for (const QString &p : all)
        ASSERT_EQ(lchown(QFile::encodeName(p).constData(), uid, uid), 0) << p.toStdString() << std::strerror(errno);
}

} // namespace recorder
