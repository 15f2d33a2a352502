/*
 * Starts, waits for and stops the helper processes that play RTMP peers in tests, and reads what
 * they leave behind. TestPeerProcess puts a port-file path into the peer's arguments and polls
 * that file until the peer writes the port it listens on. NginxRtmp writes an nginx configuration
 * with one loopback server per chunk size, retries its start on fresh ports and waits for a
 * recording's size to settle. ReadFlvTags splits an FLV file into tags, which CutEncodedFlv sorts
 * into the AVC decoder configuration record and the media tags; IngestLog and PublishedName read a
 * peer's JSON-lines log.
 */
#include "RtmpTestPeers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long a peer may take to listen. The waits end as soon as it does (or
// ends), so the bound costs nothing on a quiet machine; on two cores under
// load a Python peer has taken more than ten seconds to start.
constexpr int kPeerStartMs = 60000;

// True only when something on loopback accepts a TCP connection on port; the socket is closed at
// once either way.
bool CanConnect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// n different free ports: every socket stays bound until all are picked,
// since a port just released may well be the next one handed out (two
// servers of one nginx configuration were once given the same port).
std::vector<int> FreeLoopbackPorts(size_t n)
{
    // Binding to port 0 lets the kernel pick a port, which getsockname then reports.
    std::vector<int> fds, ports;
    for (size_t i = 0; i < n; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        if (fd >= 0)
            fds.push_back(fd);
        // A socket that failed still leaves a 0 in its slot, so the result always has n entries.
        ports.push_back(port);
    }
    for (int fd : fds)
        ::close(fd);
    return ports;
}

}  // namespace

int FreeLoopbackPort()
{
    return FreeLoopbackPorts(1).front();
}

TestPeerProcess::TestPeerProcess(const QString &program, QStringList args)
{
    // Each "{portfile}" in args becomes this path; m_port keeps its initial value when the file
    // never appears, the wait runs out or the peer ends first.
    const QString portFile = m_dir.filePath(QStringLiteral("port"));
    for (QString &a : args)
        a.replace(QStringLiteral("{portfile}"), portFile);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, args);
    if (!m_process.waitForStarted(kPeerStartMs))
        return;
    QElapsedTimer t;
    t.start();
    // Polls every 20 ms and stops on the first readable port file, on the time-out or when the
    // peer is no longer running.
    while (t.elapsed() < kPeerStartMs && m_process.state() == QProcess::Running) {
        QFile f(portFile);
        if (f.open(QIODevice::ReadOnly)) {
            m_port = f.readAll().trimmed().toInt();
            break;
        }
        QThread::msleep(20);
    }
}

TestPeerProcess::~TestPeerProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing its input gives the peer a chance to end by itself; it is killed only after 2 s.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(2000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

std::vector<QJsonObject> IngestLog(const TestPeerProcess &peer)
{
    QFile f(peer.dir() + QStringLiteral("/log.jsonl"));
    std::vector<QJsonObject> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // One JSON object per non-empty line; a line that does not parse adds an empty object.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            out.push_back(QJsonDocument::fromJson(line).object());
    return out;
}

QString PublishedName(const TestPeerProcess &ingest)
{
    for (const QJsonObject &o : IngestLog(ingest)) {
        const QJsonArray values = o.value("values").toArray();
        // The first entry whose values start with "publish" and have a fourth element: values
        // ["publish", a, b, "s1"] give "s1".
        if (values.size() > 3 && values.at(0).toString() == QLatin1String("publish"))
            return values.at(3).toString();
    }
    return QString();
}

std::unique_ptr<TestPeerProcess> StartPythonPeer(const QString &sourceDir, const QString &script, QStringList args)
{
    // The script path, under sourceDir/tests/support, becomes python3's first argument.
    args.prepend(sourceDir + QStringLiteral("/tests/support/") + script);
    return std::make_unique<TestPeerProcess>(QStringLiteral("python3"), args);
}

NginxRtmp::NginxRtmp(std::vector<int> chunkSizes)
{
    QDir().mkpath(recordDir());
    QDir().mkpath(m_dir.path() + QStringLiteral("/logs"));
    // Another program of the suite may take a port between its pick and
    // nginx's bind: nginx then ends, and is started again on fresh ports.
    for (int attempt = 0; attempt < 3 && !m_running && m_process.state() == QProcess::NotRunning; ++attempt)
        m_running = Start(chunkSizes);
}

bool NginxRtmp::Start(const std::vector<int> &chunkSizes)
{
    const QString root = m_dir.path();
    // One port per chunk size; index i pairs the two in the server blocks below.
    m_ports = FreeLoopbackPorts(chunkSizes.size());
    QString servers;
    for (size_t i = 0; i < chunkSizes.size(); ++i) {
        const int port = m_ports[i], chunk = chunkSizes[i];
        servers += QStringLiteral("  server {\n    listen 127.0.0.1:%1;\n    chunk_size %2;\n"
                                  "    application live {\n      live on;\n      record all;\n"
                                  "      record_path %3;\n      record_unique off;\n    }\n  }\n")
                       .arg(port)
                       .arg(chunk)
                       .arg(recordDir());
    }
    // When the tests run as root, the configuration names root as the user nginx runs as.
    const QString userLine = ::geteuid() == 0 ? QStringLiteral("user root;\n") : QString();
    // With daemon and master process off, nginx stays the single process QProcess started, so
    // terminate() and kill() reach it.
    const QString conf = QStringLiteral("daemon off;\nmaster_process off;\n") + userLine +
                         QStringLiteral("pid %1/nginx.pid;\nerror_log %1/error.log info;\n"
                                        "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                                        "events { worker_connections 64; }\nrtmp {\n")
                             .arg(root) +
                         servers + QStringLiteral("}\n");
    QFile f(root + QStringLiteral("/nginx.conf"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(conf.toUtf8());
    f.close();

    // The error log lives on across attempts; only what this start appends is searched for bind
    // errors.
    const qsizetype logBefore = errorLog().size();
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(QStringLiteral("nginx"), {QStringLiteral("-p"), root, QStringLiteral("-e"),
                                              root + QStringLiteral("/error.log"), QStringLiteral("-c"),
                                              root + QStringLiteral("/nginx.conf")});
    if (!m_process.waitForStarted(kPeerStartMs))
        return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kPeerStartMs && m_process.state() == QProcess::Running) {
        // A port that answers while nginx could not bind it is another
        // program's: nginx gives up on it shortly.
        bool all = !errorLog().mid(logBefore).contains(QStringLiteral("bind() to"));
        for (int port : m_ports)
            all = all && CanConnect(port);
        if (all)
            return true;
        QThread::msleep(50);
    }
    // Gives a failing nginx a second to end, so the constructor's check sees it stopped before
    // trying again.
    m_process.waitForFinished(1000);
    return false;
}

NginxRtmp::~NginxRtmp()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();  // SIGTERM to its own PID
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString NginxRtmp::WaitForRecording(const QString &stream, int timeoutMs) const
{
    const QString path = recordDir() + QLatin1Char('/') + stream + QStringLiteral(".flv");
    QElapsedTimer t;
    t.start();
    qint64 last = -1;
    int stable = 0;
    while (t.elapsed() < timeoutMs) {
        const qint64 size = QFileInfo(path).size();
        // Counts polls in a row with the same non-zero size; five at 100 ms is about half a second
        // unchanged. The path is returned even when the time-out ends the wait.
        stable = (size > 0 && size == last) ? stable + 1 : 0;
        if (stable >= 5)
            return path;
        last = size;
        QThread::msleep(100);
    }
    return path;
}

QString NginxRtmp::errorLog() const
{
    QFile f(m_dir.path() + QStringLiteral("/error.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

std::vector<FlvTag> ReadFlvTags(const QString &path)
{
    std::vector<FlvTag> tags;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return tags;
    const QByteArray all = f.readAll();
    const auto *p = reinterpret_cast<const unsigned char *>(all.constData());
    const qsizetype n = all.size();
    // 13 bytes is the 9-byte file header plus the first 4-byte previous-tag size.
    if (n < 13 || p[0] != 'F' || p[1] != 'L' || p[2] != 'V')
        return tags;
    // Bytes 5 to 8 give the header length, big-endian; adding 4 skips the first previous-tag size,
    // so a header of 9 puts the first tag at 13.
    qsizetype at = (qsizetype(p[5]) << 24 | p[6] << 16 | p[7] << 8 | p[8]) + 4;
    while (at + 11 <= n) {
        FlvTag tag;
        // The low five bits are the tag type: 8 audio, 9 video.
        tag.type = p[at] & 0x1F;
        const qsizetype size = qsizetype(p[at + 1]) << 16 | p[at + 2] << 8 | p[at + 3];
        // Bytes 4 to 6 are the low 24 bits of the timestamp and byte 7 its high 8 bits.
        tag.timestamp = uint32_t(p[at + 7]) << 24 | uint32_t(p[at + 4]) << 16 | p[at + 5] << 8 | p[at + 6];
        // A tag whose body runs past the end of the file ends the list.
        if (at + 11 + size > n)
            break;
        tag.body.assign(p + at + 11, p + at + 11 + size);
        tags.push_back(std::move(tag));
        // 11-byte tag header, the body, then the 4-byte previous-tag size.
        at += 11 + size + 4;
    }
    return tags;
}

bool MakeH264AacFlv(const QString &path, double seconds, const QString &size, int fps)
{
    QProcess ff;
    ff.setProcessChannelMode(QProcess::MergedChannels);
    // No B-frames, and -g fps gives one key frame per second of video.
    ff.start(QStringLiteral("ffmpeg"),
             {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=%2").arg(size).arg(fps), "-f", "lavfi",
              "-i", "sine=frequency=440:sample_rate=44100", "-t", QString::number(seconds), "-c:v", "libx264",
              "-preset", "ultrafast", "-bf", "0", "-g", QString::number(fps), "-pix_fmt", "yuv420p", "-ac", "2", "-c:a", "aac", "-b:a", "64k", "-f", "flv",
              path});
    if (!ff.waitForFinished(120000))
        return false;
    return ff.exitStatus() == QProcess::NormalExit && ff.exitCode() == 0;
}

EncodedFlv CutEncodedFlv(const QString &path)
{
    EncodedFlv in;
    for (FlvTag &t : ReadFlvTags(path)) {
        // Video body byte 1 is the AVC packet type: 0 carries the decoder configuration record
        // from byte 5, and a later one replaces an earlier one. Audio byte 1 equal to 1 marks a
        // raw AAC frame, while 0 is the codec configuration, which is dropped.
        if (t.type == 9 && t.body.size() > 5 && t.body[1] == 0)
            in.record.assign(t.body.begin() + 5, t.body.end());
        else if ((t.type == 9 && t.body.size() > 5) || (t.type == 8 && t.body.size() > 2 && t.body[1] == 1))
            in.media.push_back(std::move(t));
    }
    return in;
}

QString RunForOutput(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    // A time-out gives an empty string, the same as a run that printed nothing.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}
