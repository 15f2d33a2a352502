#include "RTMP/RTMPFileWriterCommander.h"

#include "Codec/H264vSoftsEncoder.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/SafeFile.h"
#include "Control/Translate.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/WindowCommands.h"
#include "QuillonVersion.h"
#include "RTMP/FileWriterMp4.h"
#include "RTMP/RecordingSideFiles.h"
#include "RTMP/UnfinishedRecordings.h"
#include "settings/HarvolySettings.h"
#include "settings/SettingsObject.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace recording;

namespace {

const char *const kProgramName = "Tolvane Quillon";

// The settings of the node's level and the global ones it reads at start.
struct StartSettings {
    int width = 0, height = 0, keyFramesEvery = 0, audioBitrate = 0, audioRate = 0;
    double fps = 0.0;
    bool skipAudio = false, chunks = false, convert = false, saveToFile = true, multiQuality = false;
    int useVsoftMp4 = 0;
    QString urlPrefix;
};

StartSettings ReadStartSettings(int level)
{
    StartSettings s;
    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return s;
    auto general = store->GetGeneralLevel(static_cast<settings::SettingsLevelType>(level));
    // The file says the size the encoder makes of the level's size.
    const H264vSoftsEncoder::Size size =
        H264vSoftsEncoder::LevelEncodedSize(*store, static_cast<settings::SettingsLevelType>(level));
    s.width = size.width;
    s.height = size.height;
    s.fps = general->Frames_per_second();
    s.keyFramesEvery = general->KeyFramesEvery();
    s.audioBitrate = general->Audio_bitrate();
    s.audioRate = general->Audio_samples_per_seconds();
    auto global = store->GetGlobal();
    s.skipAudio = global->Get(settings::gkey::file_writer_skip_audio_before_video);
    s.chunks = global->Get(settings::gkey::enableMP4chunks);
    s.convert = global->Get(settings::gkey::enableMp4Convert);
    s.urlPrefix = global->TsUrlString();
    s.saveToFile = global->Get(settings::gkey::savetofile);
    if (s.saveToFile)
        s.useVsoftMp4 = global->Get(settings::gkey::UseVsoftMp4);
    s.multiQuality = settings::HarvolySettings::IsMultiQualityLevel(store->GetCurrentSettingsLevel());
    return s;
}

// Video plus audio bitrate of the level, kbit/s.
void LevelBitrates(int level, int &videoKbps, int &audioKbps)
{
    videoKbps = audioKbps = 0;
    if (settings::HarvolySettings *store = GetSettings()) {
        const auto type = static_cast<settings::SettingsLevelType>(level);
        videoKbps = store->GetH264Level(type)->Video_bitrate();
        audioKbps = store->GetGeneralLevel(type)->Audio_bitrate();
    }
}

QString LevelDisplayName(int level)
{
    if (level < 0 || level >= settings::LEVELS_COUNT)
        return QString::number(level);
    const char *name = settings::LEVELS_NAMES[level].name;
    const QString t = QCoreApplication::translate("TranslateConst", name);
    return t.isEmpty() ? QString::fromUtf8(name) : t;
}

QString FiveDigits(long long n)
{
    return QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
}

// The start-up scan of the recording folder, on a thread of its own: the
// index of a long recording takes a while to write, and the windows do not
// wait for it. Made by the first node's initialize; joined by the first
// node destroyed (the tree goes before the program ends).
std::mutex g_startScanLock;
std::thread *g_startScan = nullptr;  // guarded by g_startScanLock
// Set when the program ends: the scan stops before its next folder, and the
// next start takes up the rest.
std::atomic<bool> g_startScanStop{false};

void JoinStartScan()
{
    std::lock_guard<std::mutex> lock(g_startScanLock);
    if (!g_startScan)
        return;
    g_startScanStop.store(true);
    g_startScan->join();
    delete g_startScan;
    g_startScan = nullptr;
}

// Whether name in the folder dirFd may be replaced by a file of the
// program's: a link, a FIFO or a second name of a file elsewhere may (the
// name is replaced, what it leads to is not touched); another user's file
// and a folder stay. Empty when it may, else why not.
QString ReplaceableWhy(int dirFd, const QByteArray &name)
{
    struct stat st {};
    if (fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("it is a folder");
    if (st.st_uid != geteuid())
        return QStringLiteral("it belongs to another user");
    return QString();
}

// Puts the file from (in the folder fromDir) at name in the folder toDir in
// one step: a reader sees the old file or the new one, and whatever lay at
// the name is not written through.
bool InstallAs(int fromDir, const QByteArray &from, int toDir, const QByteArray &name, QString &why)
{
    why = ReplaceableWhy(toDir, name);
    if (why.isEmpty() && renameat(fromDir, from.constData(), toDir, name.constData()) == 0)
        return true;
    if (why.isEmpty())
        why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// A fresh part of a temporary name: ".<side file>.<this>" for a side file
// being written, ".converting-<this>" for a converter's folder. The next
// start removes what a kill left under those forms (RemoveOwnLeftovers).
// Always 13 characters, so a user's ".live.m3u8.backup" is not taken for one.
// In a folder its recording could not hold, the name ends in kUnheldMark,
// which no scan takes: a scan may clear that folder while it records.
QByteArray RandomPart(bool held)
{
    static const char kUnheldMark[] = ".unheld";
    return QByteArray::number(QRandomGenerator::global()->generate64(), 36).rightJustified(13, '0') +
           (held ? QByteArray() : QByteArray(kUnheldMark));
}

const char kConvertingPrefix[] = ".converting-";

// Replaces name in the folder dir by a new file holding bytes: written
// under a fresh name made exclusively beside it, synced, then put in its
// place, so a crash leaves the old text or the new one on the disk. held:
// whether the recording holds dir (RandomPart).
bool ReplaceSideFile(int dir, bool held, const char *name, const QByteArray &bytes, QString &why)
{
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary = QByteArray(".") + name + '.' + RandomPart(held);
        fd = ::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    bool done = false;
    if (fd < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        qsizetype at = 0;
        ssize_t n = 0;
        while (at < bytes.size() && (n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at))) > 0)
            at += n;
        const bool written = at == bytes.size() && ::fsync(fd) == 0;
        if (!written)
            why = QString::fromLocal8Bit(std::strerror(errno));
        if (::close(fd) != 0 && written)
            why = QString::fromLocal8Bit(std::strerror(errno));
        else if (written)
            done = InstallAs(dir, temporary, dir, name, why);
        if (!done)
            unlinkat(dir, temporary.constData(), 0);
    }
    return done;
}

// Removes what a killed run left in the published folder dirFd: the side
// files' temporaries (".live.m3u8.<random>" and the like) and the
// converter's folders (".converting-<random>" with at most its segment;
// earlier versions made them with six letters or digits), when they are
// this user's plain files and folders. Anything else stays. Call it while
// no node writes in the folder.
void RemoveOwnLeftovers(int dirFd, const QString &folder)
{
    static const QRegularExpression temporary(
        QStringLiteral("^\\.(?:viewer\\.html|archive\\.html|live\\.m3u8|archive\\.m3u8|live\\.f4m)\\.[0-9a-z]{13}$"));
    static const QRegularExpression converting(QStringLiteral("^\\.converting-(?:[0-9a-z]{13}|[0-9A-Za-z]{6})$"));
    for (const QByteArray &name : NamesIn(dirFd)) {
        const QString text = QFile::decodeName(name);
        const bool sideFile = temporary.match(text).hasMatch();
        if (!sideFile && !converting.match(text).hasMatch())
            continue;
        struct stat st {};
        if (fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        bool removed = false;
        if (st.st_uid != geteuid()) {
            // another user's: not ours to remove
        } else if (sideFile && S_ISREG(st.st_mode)) {
            removed = unlinkat(dirFd, name.constData(), 0) == 0;
        } else if (!sideFile && S_ISDIR(st.st_mode)) {
            const int work = OpenFolderAt(dirFd, name, false, 0, true);
            struct stat segment {};
            if (work >= 0 && fstatat(work, "segment.ts", &segment, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(segment.st_mode) && segment.st_uid == geteuid())
                unlinkat(work, "segment.ts", 0);
            if (work >= 0)
                ::close(work);
            removed = unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0;
        }
        DebugLog(removed ? "RTMPFileWriterCommander: %s/%s, left by an earlier run, removed"
                         : "RTMPFileWriterCommander: %s/%s, left by an earlier run, kept: not a file or folder of ours",
                 folder, text);
    }
}

// Holds a folder a recorder writes in, from its start to its stop (a shared
// lock, which the folder's handle lets go of when closed): the start-up scan
// of this program, or of another copy of it, leaves its temporaries alone.
// A scan, or another recorder's start, holds a folder exclusively while it
// removes what a kill left there: the hold waits for it until deadline.
// False, logged, when the folder could not be held.
bool HoldFolder(int fd, const QString &folder, std::chrono::steady_clock::time_point deadline)
{
    if (fd < 0)
        return true;
    bool told = false;
    while (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const int code = errno;
        if (code == EINTR)
            continue;
        if (code != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            const QString why =
                code == EWOULDBLOCK ? QStringLiteral("still locked") : QString::fromLocal8Bit(std::strerror(code));
            DebugLog("RTMPFileWriterCommander: folder %s not held: %s; this recording's temporaries there take "
                     "names no scan removes",
                     folder, why);
            return false;
        }
        if (!told)
            DebugLog("RTMPFileWriterCommander: folder %s is locked while it is cleared; the start waits for it",
                     folder);
        told = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// One folder a recording may have been made in (the recording folder, a
// stream or user folder below it): the recordings a kill left unfinished
// in it and in its "mp4" are finished from their tables (each file carries
// its writer's lock), and the kill's temporaries in it and its "ts" are
// removed unless a recorder holds the folder now.
void TidyRecordingFolder(int dirFd, const QString &folder)
{
    FinishUnfinishedRecordings(dirFd, folder);
    if (const int mp4 = OpenFolderAt(dirFd, "mp4", false, 0, true); mp4 >= 0) {
        FinishUnfinishedRecordings(mp4, folder + QLatin1String("/mp4"));
        ::close(mp4);
    }
    if (flock(dirFd, LOCK_EX | LOCK_NB) != 0)
        return;
    RemoveOwnLeftovers(dirFd, folder);
    if (const int ts = OpenFolderAt(dirFd, "ts", false, 0, true); ts >= 0) {
        RemoveOwnLeftovers(ts, folder + QLatin1String("/ts"));
        ::close(ts);
    }
    flock(dirFd, LOCK_UN);
}

// The names a broadcast gives the folders below the recording folder, each
// maybe with "-<n>" when the name was in use: the stream folder
// "<user><4 digits><start time>[-<level>]_<kbit/s>" and the multi-quality
// user folder "<user><start time>_multibitrate", the start time being
// "<year><month><day>-<hour><minute><second>".
bool IsStreamFolderName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("\\d{12,}-\\d{6}(?:-[a-z]+)?_\\d+(?:-\\d+)?$"));
    return form.match(name).hasMatch();
}

bool IsUserFolderName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("\\d{8,}-\\d{6}_multibitrate(?:-\\d+)?$"));
    return form.match(name).hasMatch();
}

// The stream folders below dirFd (with usersToo also the user folders and
// the stream folders in them), each opened without a link and only when it
// is this user's; until the scan is stopped.
void TidyFoldersBelow(int dirFd, const QString &folder, bool usersToo)
{
    for (const QByteArray &name : NamesIn(dirFd)) {
        if (g_startScanStop.load())
            return;
        const QString text = QFile::decodeName(name);
        const bool user = usersToo && IsUserFolderName(text);
        if (!user && !IsStreamFolderName(text))
            continue;
        const int fd = OpenFolderAt(dirFd, name, false, 0, true);
        if (fd < 0)
            continue;
        const QString path = folder + QLatin1Char('/') + text;
        TidyRecordingFolder(fd, path);
        if (user)
            TidyFoldersBelow(fd, path, false);
        ::close(fd);
    }
}

// The start-up scan: the recording folder and the folders earlier
// broadcasts made in it (each broadcast names its own by its start time);
// no other folder is read, no link followed, no other user's folder opened.
void ScanRecordingFolder(const QString &base)
{
    const int baseFd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0)
        return;
    TidyRecordingFolder(baseFd, base);
    TidyFoldersBelow(baseFd, base, true);
    ::close(baseFd);
    DebugLog(g_startScanStop.load() ? "RTMPFileWriterCommander: recording folder %s: scan stopped, the program ends"
                                    : "RTMPFileWriterCommander: recording folder %s scanned",
             base);
}

// The name under which a program started from here reaches name in the
// folder fd, a handle it inherits (HandOver): its own "/dev/fd", so no name
// above it is looked up again (a link put at one since cannot lead it
// elsewhere), and nothing of this process is looked into, which the kernel
// refuses a child when this process may not be inspected (started with
// capabilities or set-group-id, or made so).
QString ThroughHandle(int fd, const QString &name)
{
    return QStringLiteral("/dev/fd/%1/").arg(fd) + name;
}

// The handles a started program inherits: copies of the folders' handles,
// above the standard channels (which the child's start replaces), closed
// here by the destructor.
class HandOver
{
public:
    HandOver(int a, int b) : m_fds{::fcntl(a, F_DUPFD_CLOEXEC, 3), ::fcntl(b, F_DUPFD_CLOEXEC, 3)} {}
    ~HandOver()
    {
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    HandOver(const HandOver &) = delete;
    HandOver &operator=(const HandOver &) = delete;
    bool ok() const { return m_fds[0] >= 0 && m_fds[1] >= 0; }
    int operator[](int i) const { return m_fds[i]; }
    // Runs in the child before it starts the program: only there are the
    // two kept open across it (async-signal-safe, no allocation).
    void KeepInChild() const
    {
        for (int fd : m_fds)
            ::fcntl(fd, F_SETFD, 0);
    }

private:
    int m_fds[2];
};

} // namespace

Mutex &RecordingRootLock()
{
    static Mutex lock;
    return lock;
}

RTMPFileWriterCommander::RTMPFileWriterCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
{
    setKind(node_kind::RTMPFileWriterCommander);
}

void RTMPFileWriterCommander::initialize()
{
    // At program start: what a killed run left in the recording folder is
    // finished before anything else is recorded (once for all the nodes).
    static std::atomic<bool> done{false};
    if (!done.exchange(true)) {
        MutexLocker locker(m_lock);
        const QString folder = GetVideoFolder();
        CloseFolders();
        std::lock_guard<std::mutex> lock(g_startScanLock);
        g_startScan = new std::thread([folder] { ScanRecordingFolder(folder); });
    }
}

RTMPFileWriterCommander::~RTMPFileWriterCommander()
{
    JoinStartScan();
    // A tree destroyed while recording (the program ending without a stop):
    // the file is finished with what it holds, so that it plays.
    MutexLocker locker(m_lock);
    Mp4Close();
    CloseFolders();
}

void RTMPFileWriterCommander::execCommand(Command *cmd)
{
    if (!cmd)
        return;
    switch (cmd->type()) {
    case cmd_id::InitRTMPWriterCmd: {
        ExecCommandLogScope log(this, cmd);
        onInitRTMPWriterCmd(cmd);
        break;
    }
    case cmd_id::SetProfileLevelTypeCmd: {
        ExecCommandLogScope log(this, cmd);
        onSetProfileLevelTypeCmd(cmd);
        break;
    }
    case cmd_id::SetUserNameFolderCmd: {
        ExecCommandLogScope log(this, cmd);
        onSetUserNameFolderCmd(cmd);
        break;
    }
    case cmd_id::SetStreamNameCmd: {
        ExecCommandLogScope log(this, cmd);
        onSetStreamNameCmd(cmd);
        break;
    }
    default:
        break;
    }
}

void RTMPFileWriterCommander::onInitRTMPWriterCmd(Command *cmd)
{
    auto *c = static_cast<InitRTMPWriterCmd *>(cmd);
    MutexLocker locker(m_avcLock);
    m_avcLength = c->m_record ? std::clamp(c->m_length, 0, kAvcRecordMax) : 0;
    if (m_avcLength > 0)
        std::memcpy(m_avc, c->m_record, size_t(m_avcLength));
}

void RTMPFileWriterCommander::onSetProfileLevelTypeCmd(Command *cmd)
{
    m_level.store(static_cast<SetProfileLevelTypeCmd *>(cmd)->m_level);
}

void RTMPFileWriterCommander::onSetUserNameFolderCmd(Command *cmd)
{
    // The folder name comes from the account's user name: never a path.
    MutexLocker locker(m_lock);
    m_userFolder = SafePathComponent(static_cast<SetUserNameFolderCmd *>(cmd)->m_folder);
}

void RTMPFileWriterCommander::onSetStreamNameCmd(Command *cmd)
{
    MutexLocker locker(m_lock);
    m_streamName = SafePathComponent(static_cast<SetStreamNameCmd *>(cmd)->m_name);
}

void RTMPFileWriterCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("RTMPFileWriterCommander::onStartBroadcastCmd");
    MutexLocker locker(m_lock);
    const int level = m_level.load();
    const int heldError = RootBroadcastErrorCode();

    m_timeOffset = 0.0;
    const StartSettings s = ReadStartSettings(level);
    m_width = s.width;
    m_height = s.height;
    m_fps = s.fps;
    m_chunkLength = static_cast<unsigned>(s.keyFramesEvery);
    m_audioBitrate = s.audioBitrate;
    m_audioTimeScale = s.audioRate;
    m_skipAudioBeforeVideo = s.skipAudio;
    m_chunking = s.chunks;
    m_converting = s.convert;
    m_urlPrefix = s.urlPrefix;
    if (m_skipAudioBeforeVideo)
        DebugLog("RTMPFileWriterCommander:: FileWriterSkipAudioBeforeVideo Enabled");

    m_sideFilesWritten = false;
    m_chunkNumber = 1;
    m_videoCount = 0;
    m_multiQuality = s.multiQuality;
    m_framesInChunk = 0;
    m_failureReported = false;
    m_recording = s.saveToFile && s.useVsoftMp4 == 0;
    if (m_recording && heldError != 0) {
        // The broadcast already failed: the stream still passes on to be
        // wound down, but nothing of it is recorded.
        DebugLog("RTMPFileWriterCommander: broadcast error %d held at start; passing packets on unrecorded",
                 heldError);
        m_recording = false;
    }
    m_recordingFolder = GetVideoFolder();
    // The temporaries a kill left are removed as the start-up scan removes
    // them, under the folder's exclusive lock (its "ts" goes with it): a
    // folder another recorder holds (two recordings in one folder, or the
    // levels' shared root) keeps what it holds. The lock becomes this
    // recording's hold below.
    if (m_folderFd >= 0 && m_tsFd >= 0 && flock(m_folderFd, LOCK_EX | LOCK_NB) == 0) {
        RemoveOwnLeftovers(m_folderFd, m_recordingFolder);
        RemoveOwnLeftovers(m_tsFd, m_recordingFolder + QLatin1String("/ts"));
    }
    if (m_multiQuality && m_converting && m_rootFd >= 0 && flock(m_rootFd, LOCK_EX | LOCK_NB) == 0) {
        // The levels share the root folder; its files are written under
        // this lock.
        MutexLocker root(RecordingRootLock());
        RemoveOwnLeftovers(m_rootFd, m_rootFolder);
    }
    const auto holdDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFolderHoldWaitMs);
    m_folderHeld = HoldFolder(m_folderFd, m_recordingFolder, holdDeadline);
    m_rootHeld = HoldFolder(m_rootFd, m_rootFolder, holdDeadline);
    // A recording an earlier run left unfinished is finished from its
    // tables, or kept with them: nothing of it is removed unasked.
    if (m_folderFd >= 0)
        FinishUnfinishedRecordings(m_folderFd, m_recordingFolder);
    if (m_mp4Fd >= 0)
        FinishUnfinishedRecordings(m_mp4Fd, m_recordingFolder + QLatin1String("/mp4"));
    if (m_recording) {
        PostCommandToMainThread(new ShowStartingProgressCmd(TranslateText("Starting file writer") +
                                                            QLatin1String(" [") + LevelDisplayName(level) +
                                                            QLatin1Char(']')));
        if (!Mp4Open()) {
            ReportRecordingFailure(BEC_RECORDING_NOT_STARTED);
            m_recording = false;
        }
    }

    m_convertedCount = 0;
    m_listedCount = 0;
    m_liveWindow.clear();
    m_archive.clear();
    m_archiveOpen = true;
    CommandTarget::OnStartCommandPacket(packet);
}

void RTMPFileWriterCommander::OnStopCommandPacket()
{
    DebugLog("RTMPFileWriterCommander::OnStopCommandPacket() enter");
    PostCommandToMainThread(new ShowStoppingProgressCmd(TranslateText("Closing file writer") + QLatin1String(" [") +
                                                        LevelDisplayName(m_level.load()) + QLatin1Char(']')));
    {
        MutexLocker locker(m_lock);
        m_archiveOpen = false;
        Mp4Close();
        ConvertTs(true);
        CloseFolders();
        MutexLocker avc(m_avcLock);
        m_avcLength = 0;
    }
    {
        MutexLocker locker(m_lock);
        m_audioFormat = AudioFrame::ENC_NOT_SET;
    }
    DebugLog("RTMPFileWriterCommander::OnStopCommandPacket() leave");
    CommandTarget::OnStopCommandPacket();
}

void RTMPFileWriterCommander::ReceivePacket(Packet *packet, int inPin)
{
    if (!packet)
        return;
    if (!isStarted()) {
        DebugLog("%s::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)", "RTMPFileWriterCommander");
        delete packet;
        return;
    }
    {
        MutexLocker locker(m_lock);
        if (m_recording && inPin == 0) {
            if (packet->GetType() != Packet::PAK_VIDEO) {
                DebugLog("RTMPFileWriterCommander::ReceivePacket **Error** Not video packet");
                delete packet;
                return;
            }
            ++m_videoCount;
            auto *frame = static_cast<VideoFrame *>(packet);
            if (frame->m_format == VideoFrame::H264VSOFTS) {
                const bool key = frame->m_key_frame;
                // The picture's time in the open file's video ticks.
                const auto videoTicks = [this, packet] {
                    return static_cast<int64_t>(double(m_writer->StreamTimeScale(m_videoStream)) *
                                                (packet->GetCreationTime() - m_timeOffset) / 1000.0);
                };
                if (m_chunking) {
                    ++m_framesInChunk;
                    if (m_framesInChunk > m_chunkLength && key) {
                        m_framesInChunk = 1;
                        ++m_chunkNumber;
                        // The closed chunk's last picture lasts until this
                        // key: a gap in the stamps just before the cut, and
                        // the sound sent into the chunk over it, stay there.
                        if (FileWriterStream *video = m_writer ? m_writer->GetStream(m_videoStream) : nullptr)
                            video->SetEnd(videoTicks());
                        m_timeOffset = packet->GetCreationTime();
                        Mp4Close();
                        ConvertTs(false);
                        // Without a file the chunk goes unrecorded; the next
                        // key past the chunk length tries again.
                        if (!Mp4Open())
                            ReportRecordingFailure(BEC_RECORDING_PART_NOT_STARTED);
                    }
                }
                const double t = packet->GetCreationTime() - m_timeOffset;
                if (t < 0)
                    DebugLog("RTMPFileWriterCommander: Negative time stamp, IT IS NOT GOOD");
                if (m_writer) {
                    auto *track = static_cast<FileWriterStreamVideo *>(m_writer->GetStream(m_videoStream));
                    if (track && !track->Described()) {
                        // The file's first picture: the encoder has sent its
                        // record by now, and the track's description (which
                        // a later start finishes a killed recording from)
                        // is written with it.
                        MutexLocker avc(m_avcLock);
                        track->SetAvcc(reinterpret_cast<const char *>(m_avc), m_avcLength);
                    }
                    FileWriterFrameHeader header{};
                    header.size = packet->GetSize();
                    header.keyFrame = key;
                    header.timestamp = videoTicks();
                    if (!m_writer->WriteFrame(m_videoStream, &header, packet->GetData(), int(packet->GetSize())))
                        StopRecordingOnFailure();
                }
            }
        } else if (m_recording && inPin == 1) {
            if (!(m_skipAudioBeforeVideo && m_videoCount == 0)) {
                WriteAudioFrame(packet, 1);
                return;
            }
        }
    }
    SendPacket(packet, inPin);
}

void RTMPFileWriterCommander::WriteAudioFrame(Packet *packet, int outPin)
{
    if (packet->GetType() != Packet::PAK_AUDIO) {
        DebugLog("RTMPFileWriterCommander::ReceivePacket **Error** Not audio packet");
        delete packet;
        return;
    }
    auto *frame = static_cast<AudioFrame *>(packet);
    m_audioFormat = frame->m_encoding;
    if (m_writer && m_audioStream != kRefusedTrack) {
        if (m_audioStream < 0) {
            auto *audio = new FileWriterStreamAudio;
            audio->SetStreamName("Quillon Audio");
            audio->SetTimeScale(m_audioTimeScale);
            audio->InitAudio(frame->m_sample_rate, frame->m_channels, m_audioBitrate, m_audioFormat);
            // An AAC unit holds 1024 samples at the frame's rate.
            const int64_t samples = m_audioFormat == AudioFrame::ENC_AAC ? 1024 : frame->m_sample_frames;
            if (frame->m_sample_rate > 0)
                audio->SetPeriod(samples * m_audioTimeScale / frame->m_sample_rate);
            // Refused (no sample rate): this file goes without sound.
            m_audioStream = m_writer->StreamAdd(audio) ? audio->StreamNumber() : kRefusedTrack;
            if (m_audioStream == kRefusedTrack) {
                delete audio;
                SendPacket(packet, outPin);
                return;
            }
        }
        FileWriterFrameHeader header{};
        header.size = packet->GetSize();
        header.keyFrame = false;
        header.timestamp =
            frame->m_sample_position - static_cast<int64_t>(double(m_audioTimeScale) * m_timeOffset / 1000.0);
        if (!m_writer->WriteFrame(m_audioStream, &header, packet->GetData(), int(packet->GetSize())))
            StopRecordingOnFailure();
    }
    SendPacket(packet, outPin);
}

void RTMPFileWriterCommander::StopRecordingOnFailure()
{
    ReportRecordingFailure(BEC_RECORDING_FAILED);
    // Finished now, with the index of every frame written so far: the file
    // plays even if the program ends before the broadcast does.
    Mp4Close();
    m_recording = false;
}

void RTMPFileWriterCommander::ReportRecordingFailure(int code)
{
    if (m_failureReported)
        return;
    m_failureReported = true;
    // Mp4Open has logged why no file could be made.
    if (code == BEC_RECORDING_FAILED)
        DebugLog("RTMPFileWriterCommander: %s cannot be written; recording stopped, the broadcast goes on",
                 m_currentFileName.fullName);
    PostCommandToMainThread(new BroadcastErrorNotifyCmd(code));
}

bool RTMPFileWriterCommander::Mp4Open()
{
    if (m_writer)
        Mp4Close();
    m_currentFileName = GetFilePath();
    const Mp4FileName first = m_currentFileName;
    const QString firstChunk = m_chunkBaseName;
    auto *writer = new FileWriterMp4;
    writer->SetEncoderName(QStringLiteral("%1 %2").arg(QLatin1String(kProgramName), QLatin1String(QUILLON_VERSION))
                               .toStdWString());
    // A name already in use (a file put there, or a second recording in
    // the same second) is never written: the recording takes the next free
    // name of the form "<name>-2.mp4", "<name>-3.mp4" and so on.
    // Made from the folder's handle: the folders above are not looked up
    // again.
    const int folderFd = m_converting ? m_mp4Fd : m_folderFd;
    bool opened = false;
    for (int variant = 1; variant <= kNameVariants && folderFd >= 0; ++variant) {
        if (variant > 1)
            m_currentFileName = NameVariant(first, firstChunk, variant);
        struct stat st {};
        const bool segmentTaken =
            m_converting && fstatat(m_tsFd, QFile::encodeName(m_chunkBaseName + QLatin1String(".ts")).constData(), &st,
                                    AT_SYMLINK_NOFOLLOW) == 0;
        if (!segmentTaken) {
            DebugLog("RTMPFileWriterCommander: Open mp4 File %s", m_currentFileName.fullName);
            opened = writer->Open(m_currentFileName.fullName.toStdWString(), folderFd);
            if (opened || !writer->NameTaken())
                break;
        }
    }
    if (!opened) {
        DebugLog("RTMPFileWriterCommander: no file opened for %s", first.fullName);
        delete writer;
        // Nothing was written under this name, so nothing goes to the
        // side files either.
        m_currentFileName = Mp4FileName();
        return false;
    }
    m_writer = writer;
    auto *video = new FileWriterStreamVideo;
    video->SetStreamName("Quillon Video");
    video->InitVideo(m_width, m_height);
    // A chunk killed at its first picture is finished with it this long.
    if (m_fps > 0)
        video->SetPeriod(std::llround(double(video->TimeScale()) / m_fps));
    m_writer->StreamAdd(video);
    m_videoStream = video->StreamNumber();
    LocalFileNameCmd report(m_currentFileName, m_level.load());
    ExecuteThroughRoot(&report);
    return true;
}

Mp4FileName RTMPFileWriterCommander::NameVariant(const Mp4FileName &first, const QString &firstChunk, int variant)
{
    const QString suffix = QStringLiteral("-%1").arg(variant);
    Mp4FileName name = first;
    name.fullName.insert(name.fullName.size() - int(std::strlen(".mp4")), suffix);
    if (name.chunked) {
        m_chunkBaseName = firstChunk + suffix;
        if (settings::HarvolySettings *store = GetSettings()) {
            MutexLocker root(RecordingRootLock());
            store->GetH264Level(static_cast<settings::SettingsLevelType>(m_level.load()))
                ->CurrentChunkName(m_chunkBaseName);
        }
    }
    return name;
}

void RTMPFileWriterCommander::Mp4Close()
{
    if (!m_writer)
        return;
    m_writer->Stop();
    FileWriterStream *stream = m_writer->GetStream(m_videoStream);
    const bool pictures = stream && stream->FrameCount() > 0;
    if (stream && stream->GetStreamType() == FileWriterStream::STREAM_VIDEO) {
        MutexLocker avc(m_avcLock);
        static_cast<FileWriterStreamVideo *>(stream)->SetAvcc(reinterpret_cast<const char *>(m_avc), m_avcLength);
    }
    m_writer->Close();
    const bool failed = m_writer->Error() != 0;
    delete m_writer;
    m_writer = nullptr;
    if (failed)
        ReportRecordingFailure(BEC_RECORDING_FAILED);
    m_videoStream = -1;
    m_audioStream = -1;
    if (!pictures) {
        // A broadcast that failed before its first picture (or a chunk cut
        // before any) leaves a movie without a decoder configuration that no
        // player opens: it goes, and the side files do not list it.
        DebugLog("RTMPFileWriterCommander: no picture recorded, %s removed", m_currentFileName.fullName);
        const int folderFd = m_converting ? m_mp4Fd : m_folderFd;
        if (folderFd >= 0)
            unlinkat(folderFd, QFile::encodeName(QFileInfo(m_currentFileName.fullName).fileName()).constData(), 0);
        m_currentFileName = Mp4FileName();
    }
}

QString RTMPFileWriterCommander::GetVideoFolder()
{
    CloseFolders();
    QString base;
    if (settings::HarvolySettings *store = GetSettings())
        base = store->GetGlobal()->VideoSaveFolder();
    if (base.isEmpty()) {
        const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        if (!movies.isEmpty())
            QDir().mkpath(movies);
        base = !movies.isEmpty() && QDir(movies).exists() ? movies : QStringLiteral(".");
    }
    m_userFolderName = m_userFolder;
    m_streamFolderName = m_streamName;
    // The base is the folder the user chose, reached as the setting names
    // it; the folders below it are the program's own.
    if (!m_chunking) {
        m_folderFd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return base;
    }
    QDir().mkpath(base);
    const int baseFd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0)
        DebugLog("RTMPFileWriterCommander: recording folder %s cannot be opened: %s", base,
                 QString::fromLocal8Bit(std::strerror(errno)));
    m_rootFolder = base;
    m_rootFd = baseFd;
    if (m_multiQuality && m_converting) {
        m_rootFd = baseFd < 0 ? -1 : OpenOwnFolder(baseFd, base, m_userFolder, m_userFolderName, nullptr, nullptr);
        m_rootFolder = base + QLatin1Char('/') + m_userFolderName;
        if (baseFd >= 0)
            ::close(baseFd);
    }
    int *mp4 = m_converting ? &m_mp4Fd : nullptr;
    int *ts = m_converting ? &m_tsFd : nullptr;
    if (m_rootFd >= 0)
        m_folderFd = OpenOwnFolder(m_rootFd, m_rootFolder, m_streamName, m_streamFolderName, mp4, ts);
    if (m_folderFd >= 0) {
        if (m_streamFolderName != m_streamName) {
            // The master lists name each level's folder by the level's
            // stream name.
            if (settings::HarvolySettings *store = GetSettings()) {
                MutexLocker root(RecordingRootLock());
                store->GetH264Level(static_cast<settings::SettingsLevelType>(m_level.load()))
                    ->CurrentStreamName(m_streamFolderName);
            }
        }
        return m_rootFolder + QLatin1Char('/') + m_streamFolderName;
    }
    // No stream folder: the root folder records, if it may.
    if (m_rootFd >= 0)
        m_folderFd = OpenOwnFolder(m_rootFd, m_rootFolder, QString(), m_streamFolderName, mp4, ts);
    return m_rootFolder;
}

int RTMPFileWriterCommander::OpenOwnFolder(int parentFd, const QString &parent, const QString &name, QString &taken,
                                           int *mp4Fd, int *tsFd)
{
    // Whatever lies at a name and is not a folder of this user's that it
    // may enter (a link, a file, another user's folder, readable or not)
    // moves on to the next name; a name that cannot be made at all would
    // fail alike for every name.
    auto refused = [](int code, int dirFd, const QByteArray &leaf) {
        struct stat st {};
        return code == ELOOP || code == ENOTDIR || code == EPERM ||
               (code == EACCES && fstatat(dirFd, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0);
    };
    const int variants = name.isEmpty() ? 1 : kNameVariants;
    for (int variant = 1; variant <= variants; ++variant) {
        taken = variant == 1 ? name : name + QStringLiteral("-%1").arg(variant);
        const QString folder = parent + QLatin1Char('/') + taken;
        QString why;
        // An empty name is the parent folder itself.
        const int fd = taken.isEmpty() ? ::fcntl(parentFd, F_DUPFD_CLOEXEC, 0)
                                       : OpenFolderAt(parentFd, QFile::encodeName(taken), true, 0777, true, &why);
        int code = errno;
        int mp4 = -1, ts = -1;
        bool next = fd < 0 && refused(code, parentFd, QFile::encodeName(taken));
        if (fd >= 0 && mp4Fd) {
            mp4 = OpenFolderAt(fd, "mp4", true, 0777, true, &why);
            if (mp4 >= 0)
                ts = OpenFolderAt(fd, "ts", true, 0777, true, &why);
            code = errno;
            if (ts < 0) {
                next = refused(code, fd, mp4 < 0 ? QByteArrayLiteral("mp4") : QByteArrayLiteral("ts"));
                why = QLatin1String(mp4 < 0 ? "its mp4: " : "its ts: ") + why;
            }
        }
        if (fd >= 0 && (!mp4Fd || ts >= 0)) {
            if (mp4Fd) {
                *mp4Fd = mp4;
                *tsFd = ts;
            }
            return fd;
        }
        for (int open : {fd, mp4, ts})
            if (open >= 0)
                ::close(open);
        DebugLog("RTMPFileWriterCommander: folder %s refused: %s%s", folder, why,
                 next && variant < variants ? QStringLiteral("; the next name is tried") : QString());
        if (!next)
            break;
    }
    taken = name;
    return -1;
}

void RTMPFileWriterCommander::CloseFolders()
{
    for (int *fd : {&m_folderFd, &m_rootFd, &m_mp4Fd, &m_tsFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

Mp4FileName RTMPFileWriterCommander::GetFilePath()
{
    Mp4FileName name;
    name.folder = m_recordingFolder;
    name.prefix = QLatin1String(kProgramName);
    name.timeStamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    int videoKbps = 0, audioKbps = 0;
    LevelBitrates(m_level.load(), videoKbps, audioKbps);
    name.bitrate = QString::number(videoKbps + audioKbps);
    if (!m_chunking) {
        m_converting = false;
        name.chunked = false;
        name.BuildFullName();
        return name;
    }
    const int index = m_videoCount > 0 ? m_videoCount - 1 : 0;
    m_chunkBaseName =
        QStringLiteral("%1_%2_%3_%4").arg(FiveDigits(m_chunkNumber), m_streamName, name.timeStamp, FiveDigits(index));
    if (settings::HarvolySettings *store = GetSettings()) {
        MutexLocker root(RecordingRootLock());
        store->GetH264Level(static_cast<settings::SettingsLevelType>(m_level.load()))->CurrentChunkName(m_chunkBaseName);
    }
    if (!m_converting) {
        name.fullName = m_recordingFolder + QLatin1Char('/') + m_chunkBaseName + QLatin1String(".mp4");
    } else {
        // Made, with the stream folder, by GetVideoFolder.
        name.fullName = m_recordingFolder + QLatin1String("/mp4/") + m_chunkBaseName + QLatin1String(".mp4");
        m_videoBitrate = videoKbps;
    }
    name.chunked = true;
    return name;
}

bool RTMPFileWriterCommander::ConvertChunk(const QString &segment)
{
    QString program;
    if (settings::HarvolySettings *store = GetSettings())
        program = store->GetGlobal()->Get(settings::gkey::ts_converter_path);
    else
        program = QString::fromUtf8(settings::gkey::ts_converter_path.def);
    // An absolute program and an argument list: nothing goes through a shell
    // or a search path.
    if (!QFileInfo(program).isAbsolute()) {
        DebugLog("RTMPFileWriterCommander: converter path %s is not absolute; chunk not converted", program);
        return false;
    }
    // The converter writes into a folder of the program's own, made new,
    // and the segment is put in place from there: nothing planted at its
    // name is followed or written through. It reaches the chunk and that
    // folder through handles of their folders that it inherits.
    if (m_tsFd < 0 || m_mp4Fd < 0)
        return false;
    QByteArray workName;
    bool made = false;
    for (int attempt = 0; !made && attempt < 16; ++attempt) {
        workName = QByteArray(kConvertingPrefix) + RandomPart(m_folderHeld);
        made = mkdirat(m_tsFd, workName.constData(), 0700) == 0;
        if (!made && errno != EEXIST)
            break;
    }
    QString why = QString::fromLocal8Bit(std::strerror(errno));
    const int work = made ? OpenFolderAt(m_tsFd, workName, false, 0, true, &why) : -1;
    if (work < 0) {
        DebugLog("RTMPFileWriterCommander: no folder to convert %s in: %s", m_currentFileName.fullName, why);
        if (made)
            unlinkat(m_tsFd, workName.constData(), AT_REMOVEDIR);
        return false;
    }
    const bool placed = ConvertInto(work, program, segment);
    unlinkat(work, "segment.ts", 0);
    ::close(work);
    unlinkat(m_tsFd, workName.constData(), AT_REMOVEDIR);
    return placed;
}

bool RTMPFileWriterCommander::ConvertInto(int work, const QString &program, const QString &segment)
{
    const HandOver folders(m_mp4Fd, work);
    if (!folders.ok()) {
        DebugLog("RTMPFileWriterCommander: converting %s failed: %s", m_currentFileName.fullName,
                 QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QString input = ThroughHandle(folders[0], QFileInfo(m_currentFileName.fullName).fileName());
    const QString output = ThroughHandle(folders[1], QStringLiteral("segment.ts"));
    QProcess converter;
    converter.setChildProcessModifier([&folders] { folders.KeepInChild(); });
    converter.setProcessChannelMode(QProcess::MergedChannels);
    converter.setStandardOutputFile(QProcess::nullDevice());
    converter.start(program, {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-y"), QStringLiteral("-i"), input,
                              QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
                              QStringLiteral("mpegts"), output});
    if (!converter.waitForStarted(kConvertTimeoutMs)) {
        DebugLog("RTMPFileWriterCommander: converter %s did not start: %s", program, converter.errorString());
        return false;
    }
    if (!converter.waitForFinished(kConvertTimeoutMs)) {
        DebugLog("RTMPFileWriterCommander: converter still running after %d ms; stopped", kConvertTimeoutMs);
        converter.kill();
        converter.waitForFinished(1000);
        return false;
    }
    struct stat made {};
    if (converter.exitStatus() != QProcess::NormalExit || converter.exitCode() != 0 ||
        fstatat(work, "segment.ts", &made, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(made.st_mode) || made.st_size <= 0) {
        DebugLog("RTMPFileWriterCommander: converting %s failed (exit code %d)", m_currentFileName.fullName,
                 converter.exitCode());
        return false;
    }
    QString why;
    const bool placed =
        InstallAs(work, QByteArrayLiteral("segment.ts"), m_tsFd, QFile::encodeName(QFileInfo(segment).fileName()), why);
    if (!placed)
        DebugLog("RTMPFileWriterCommander: segment %s not written: %s", segment, why);
    return placed;
}

QString RTMPFileWriterCommander::StreamUrl(const QString &streamName, bool fromRoot) const
{
    const QString stream = streamName.isEmpty() ? QString() : UrlComponent(streamName) + QLatin1Char('/');
    if (m_urlPrefix.isEmpty())
        return fromRoot ? stream : QString();
    return m_urlPrefix + (m_multiQuality ? UrlComponent(m_userFolderName) + QLatin1Char('/') : QString()) + stream;
}

void RTMPFileWriterCommander::WriteSideFile(int folderFd, const QString &folder, bool held, const char *name,
                                            const QString &text)
{
    // Replaced as a whole: a reader sees the old text or the new, never a
    // part, and a link or another user's file at the name is not written.
    QString why = QStringLiteral("the folder is not open");
    if (folderFd < 0 || !ReplaceSideFile(folderFd, held, name, text.toUtf8(), why))
        DebugLog("RTMPFileWriterCommander: cannot write %s/%s: %s", folder, name, why);
}

void RTMPFileWriterCommander::WriteRootFiles(unsigned targetDuration, bool pagesToo, bool manifest)
{
    settings::HarvolySettings *store = GetSettings();
    if (!store)
        return;
    MutexLocker root(RecordingRootLock());
    QList<MemberLevel> members;
    for (settings::SettingsLevelType p : store->GetMultiQualityProfiles(store->GetCurrentSettingsLevel())) {
        MemberLevel m;
        auto general = store->GetGeneralLevel(p);
        auto h264 = store->GetH264Level(p);
        m.videoKbps = h264->Video_bitrate();
        m.audioKbps = general->Audio_bitrate();
        const H264vSoftsEncoder::Size size = H264vSoftsEncoder::LevelEncodedSize(*store, p);
        m.width = size.width;
        m.height = size.height;
        m.streamUrl = StreamUrl(SafePathComponent(h264->CurrentStreamName()), true);
        m.chunkName = UrlComponent(h264->CurrentChunkName());
        members.append(m);
    }
    if (pagesToo) {
        WriteSideFile(m_rootFd, m_rootFolder, m_rootHeld, "viewer.html", TestPage(false, true));
        WriteSideFile(m_rootFd, m_rootFolder, m_rootHeld, "live.m3u8",
                      MasterPlaylist(members, QStringLiteral("live.m3u8")));
        WriteSideFile(m_rootFd, m_rootFolder, m_rootHeld, "archive.html", TestPage(false, false));
        WriteSideFile(m_rootFd, m_rootFolder, m_rootHeld, "archive.m3u8",
                      MasterPlaylist(members, QStringLiteral("archive.m3u8")));
    }
    if (manifest)
        WriteSideFile(m_rootFd, m_rootFolder, m_rootHeld, "live.f4m", MultiBitrateManifest(targetDuration, members));
}

void RTMPFileWriterCommander::ConvertTs(bool final)
{
    ++m_convertedCount;
    if (!m_converting) {
        m_currentFileName = Mp4FileName();
        return;
    }
    bool listed = false;
    if (!m_currentFileName.fullName.isEmpty()) {
        listed = ConvertChunk(m_recordingFolder + QLatin1String("/ts/") + m_chunkBaseName + QLatin1String(".ts"));
    }
    // A segment that failed is not listed; the final step still closes an
    // archive that lists earlier segments.
    if (!listed && !(final && m_sideFilesWritten)) {
        m_currentFileName = Mp4FileName();
        return;
    }
    const unsigned target = TargetDuration(m_chunkLength, m_fps);
    const bool firstWrite = !m_sideFilesWritten;
    if (firstWrite) {
        WriteSideFile(m_folderFd, m_recordingFolder, m_folderHeld, "viewer.html", TestPage(true, true));
        WriteSideFile(m_folderFd, m_recordingFolder, m_folderHeld, "archive.html", TestPage(true, false));
    }
    if (listed) {
        const QString entry = PlaylistEntry(
            target, StreamUrl(m_streamFolderName, false) + QLatin1String("ts/") + UrlComponent(m_chunkBaseName) + ".ts");
        ++m_listedCount;
        m_liveWindow.prepend(entry);
        while (m_liveWindow.size() > kLiveWindow)
            m_liveWindow.removeLast();
        m_archive.append(entry);
    }
    QStringList live(m_liveWindow.rbegin(), m_liveWindow.rend());
    // Each playlist's sequence number is that of its first segment.
    WriteSideFile(m_folderFd, m_recordingFolder, m_folderHeld, "live.m3u8",
                  StreamPlaylist(target, m_listedCount - unsigned(live.size()) + 1, live, false));
    WriteSideFile(m_folderFd, m_recordingFolder, m_folderHeld, "archive.m3u8",
                  StreamPlaylist(target, 1, m_archive, !m_archiveOpen));
    if (!final) {
        WriteSideFile(m_folderFd, m_recordingFolder, m_folderHeld, "live.f4m",
                      StreamManifest(target, StreamUrl(m_streamFolderName, false) + QLatin1String("mp4"),
                                     UrlComponent(m_chunkBaseName), m_audioBitrate + m_videoBitrate, m_width,
                                     m_height));
    }
    if (m_multiQuality && (firstWrite || !final))
        WriteRootFiles(target, firstWrite, !final);
    m_sideFilesWritten = true;
    m_currentFileName = Mp4FileName();
}
