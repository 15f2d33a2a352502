#pragma once
// Peers for the RTMP tests that share no code with RTMP/: nginx with the
// RTMP module (recording every publish), small python fakes from this folder
// and ffmpeg-made FLV fixtures read by an FLV reader of our own.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A helper program that writes its listening port to a file; stopped (and
// waited for) on destruction.
class TestPeerProcess
{
public:
    // Starts program with args; "{portfile}" in args is replaced by the
    // file the program writes its port to. Empty port() when it failed.
    TestPeerProcess(const QString &program, QStringList args);
    ~TestPeerProcess();
    int port() const { return m_port; }
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// What rtmp_ingest.py logged: one object per message or event, in order.
std::vector<QJsonObject> IngestLog(const TestPeerProcess &peer);
// The stream name the ingest was asked to publish under (empty if none).
QString PublishedName(const TestPeerProcess &ingest);

// A python fake from tests/support by file name; sourceDir is the source
// tree (QuillonTestSourceDir()).
std::unique_ptr<TestPeerProcess> StartPythonPeer(const QString &sourceDir, const QString &script, QStringList args);

// nginx with the RTMP module on 127.0.0.1: one server per chunk size given,
// application "live" with "record all" into recordDir(). Started once per
// test program by the caller (keep it in a static).
class NginxRtmp
{
public:
    explicit NginxRtmp(std::vector<int> chunkSizes);
    ~NginxRtmp();
    bool running() const { return m_running; }
    int port(size_t server) const { return m_ports.at(server); }
    QString recordDir() const { return m_dir.path() + QStringLiteral("/rec"); }
    // The recording of stream name, once nginx has closed it (bounded wait).
    QString WaitForRecording(const QString &stream, int timeoutMs = 10000) const;
    QString errorLog() const;

private:
    // One start on fresh ports; true once every server answers.
    bool Start(const std::vector<int> &chunkSizes);

    QTemporaryDir m_dir;
    QProcess m_process;
    std::vector<int> m_ports;
    bool m_running = false;
};

int FreeLoopbackPort();

struct FlvTag {
    int type = 0;  // 8 audio, 9 video, 18 script
    uint32_t timestamp = 0;
    std::vector<unsigned char> body;
};

// Every tag of an FLV file; empty when it is not one.
std::vector<FlvTag> ReadFlvTags(const QString &path);

// Makes an H.264/AAC FLV of the given seconds with ffmpeg: picture of size
// ("WxH") at fps frames per second without B-frames, a key frame every fps
// frames, stereo AAC at 44100 Hz. False when ffmpeg failed.
bool MakeH264AacFlv(const QString &path, double seconds, const QString &size = QStringLiteral("320x240"),
                    int fps = 25);

// An ffmpeg-made FLV cut the way the encoders hand their output on: the AVC
// decoder configuration record, and the frame tags (H.264 access units of
// length-prefixed NAL units, raw AAC frames) in file order.
struct EncodedFlv {
    std::vector<uint8_t> record;
    std::vector<FlvTag> media;
};
EncodedFlv CutEncodedFlv(const QString &path);

// Runs a program to its end (bounded) and returns its standard output.
QString RunForOutput(const QString &program, const QStringList &args, int timeoutMs = 60000);
