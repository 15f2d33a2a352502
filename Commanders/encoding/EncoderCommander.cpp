/*
 * Routes a broadcast's raw video and audio to its encoders and forwards their output. The
 * constructor builds, once, one video encoder with its own thread wrapper per multi-quality
 * profile, or a single custom-level encoder. It also builds one audio encoder with a wrapper per
 * profile. Each start unlinks everything, then configures and links the encoders for the current
 * level through the loop pin and the audio pins, and prepares debug image saving. Video on the
 * loop pin goes to the encoder of its profile; audio on pin 2 is copied to every linked audio
 * encoder. A screenshot request, stored from any thread, is served with the next frame of the main
 * encoder.
 */
#include "Commanders/encoding/EncoderCommander.h"

#include "Codec/H264vSoftsEncoder.h"
#include "Commanders/encoding/AudioEncoderCommander.h"
#include "Commanders/encoding/H264vSoftsEncoderCommander.h"
#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/SafeFile.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/VideoFrame.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/VideoCommands.h"
#include "ImageProcessing/ColorConvert.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"
#include "web/APIModule.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// localtime_r writes into this struct, so concurrent callers share no static storage.
struct tm LocalNow()
{
    const time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    return t;
}

// higherProfile is passed apart from the values because it depends on the level, not on the
// settings read.
ApplyVideoSettingsCmd ApplyCommand(const VideoSettingsValues &r, bool higherProfile)
{
    return ApplyVideoSettingsCmd(r.height, r.width, r.frameRate, r.vbr, r.bitrate, r.qualityOrCpu,
                                 r.keyFrameInterval, r.highProfile, r.fastRateControl, higherProfile);
}

} // namespace

// The number of encoders is fixed here, from the settings present at construction. Starts only
// activate and link them.
EncoderCommander::EncoderCommander(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false)
{
    setKind(node_kind::EncoderCommander);
    DebugLog("Creating EncoderCommander");
    CreateChilds();
    DebugLog("Creating EncoderCommander Done");
}

EncoderCommander::~EncoderCommander() = default;

void EncoderCommander::CreateChilds()
{
    InitializeEncodersList();
    InitializeAudioEncodersList();
    AddTargets();
}

// parallel defaults to true without settings, so that case falls back to one custom encoder.
// Example: three profiles with parallel_stream off give three encoders and m_perProfile true; with
// it on, one custom encoder.
void EncoderCommander::InitializeEncodersList()
{
    settings::HarvolySettings *s = GetSettings();
    std::vector<settings::SettingsLevelType> levels;
    bool parallel = true;
    if (s) {
        levels = s->GetAllMultiQualityProfiles();
        parallel = s->GetGlobal()->Get(settings::gkey::parallel_stream);
    }
    if (parallel)
        levels.clear();
    m_perProfile = !levels.empty();
    if (levels.empty())
        levels.push_back(settings::SETTINGS_LEVEL_CUSTOM);
    for (const auto level : levels) {
        VideoEncoders r;
        r.level = level;
        r.encoder = std::make_shared<H264vSoftsEncoderCommander>(this, "H264vSoftsEncoderCommander");
        r.wrapper = std::make_shared<ThreadWrapperCommander>(this, "EncoderThreadWrapperCommander");
        m_encoders.push_back(std::move(r));
    }
}

// Only the count is fixed here; each start assigns the levels and pins in ConnectAudioEncoders.
void EncoderCommander::InitializeAudioEncodersList()
{
    settings::HarvolySettings *s = GetSettings();
    if (!s)
        return;
    for (size_t k = 0; k < s->GetAllMultiQualityProfiles().size(); ++k) {
        AudioEncoder r;
        r.encoder = std::make_shared<AudioEncoderCommander>(this, "AudioEncoderCommander");
        r.wrapper = std::make_shared<ThreadWrapperCommander>(this, "EncoderThreadWrapperCommander");
        r.wrapper->setKind(node_kind::ThreadWrapperAudioEncoder);
        m_audioEncoders.push_back(std::move(r));
    }
}

// Each wrapper is added before its encoder, and video pairs before audio pairs, which sets the
// order commands reach them.
void EncoderCommander::AddTargets()
{
    for (const VideoEncoders &r : m_encoders) {
        addCommandTarget(r.wrapper);
        addCommandTarget(r.encoder);
    }
    for (const AudioEncoder &r : m_audioEncoders) {
        addCommandTarget(r.wrapper);
        addCommandTarget(r.encoder);
    }
}

void EncoderCommander::execCommand(Command *cmd)
{
    if (cmd->type() == cmd_id::SaveNextFrameCmd) {
        ExecCommandLogScope log(this, cmd);
        onSaveNextFrameCmd(cmd);
    }
    CommandTarget::execCommand(cmd);
}

void EncoderCommander::onSaveNextFrameCmd(Command *cmd)
{
    // The processor's thread reads the seconds only after it has seen the flag.
    m_frameRequestSeconds.store(static_cast<SaveNextFrameCmd *>(cmd)->m_second, std::memory_order_relaxed);
    // The release pairs with the acquire exchange in ServeFrameRequest, so the seconds stored
    // above are visible once the flag is seen. A second request before a frame arrives replaces
    // the seconds of the first.
    m_frameRequest.store(true, std::memory_order_release);
}

// Returns the first active encoder whose level equals the frame's profile, or -1, which makes
// ReceivePacket drop the frame.
int EncoderCommander::GetEncoderIndex(const VideoFrame *frame) const
{
    for (size_t i = 0; i < m_encoders.size(); ++i)
        if (m_encoders[i].active && int(m_encoders[i].level) == frame->GetProfile())
            return int(i);
    return -1;
}

// When several encoders are main, the first wins; -1 means no active main encoder.
int EncoderCommander::GetMainEncoderIndex() const
{
    for (size_t i = 0; i < m_encoders.size(); ++i)
        if (m_encoders[i].active && m_encoders[i].main)
            return int(i);
    return -1;
}

// ---- start and stop

void EncoderCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("EncoderCommander::OnStartCommandPacket");
    // The old links are removed before m_perProfile, the codec and the active flags change.
    MakeDisconnections();

    settings::HarvolySettings *s = GetSettings();
    if (!s) {
        DebugLog("EncoderCommander::OnStartCommandPacket: no settings loaded; no encoder connected");
        // Without settings nothing is linked, but the base still counts the start and passes the
        // packet on.
        CommandTarget::OnStartCommandPacket(packet);
        return;
    }
    const settings::SettingsLevelType current = s->GetCurrentSettingsLevel();
    m_videoCodec = s->GetGeneralLevel()->RtmpVideoCodec();
    m_multiQuality = settings::HarvolySettings::IsMultiQualityLevel(current);

    // Per-profile routing only for a multi-quality level with parallel streaming off; otherwise
    // the first encoder alone takes the stream.
    if (m_multiQuality && !s->GetGlobal()->Get(settings::gkey::parallel_stream)) {
        m_perProfile = true;
        ApplyProfiles();
    } else {
        m_perProfile = false;
        VideoEncoders &first = m_encoders.front();
        first.main = true;
        first.active = true;
        TryToApplyVideoSettingsCmd tryApply = TryCommand(ReadVideoValues(*s->GetGeneralLevel(), *s->GetH264Level()));
        // The try and apply go through the root so that every node of the tree sees them. The
        // apply carries the values the try returned.
        ExecuteThroughRoot(&tryApply);
        ApplyVideoSettingsCmd apply = ApplyCommand(Answered(tryApply), false);
        ExecuteThroughRoot(&apply);
        SetEncoderProfileCmd profile(current, true);
        ExecuteThroughRoot(&profile);
    }

    MakeConnections();
    // Frame requests are served only while this flag is set, so after the encoders are linked.
    m_running.store(true);
    m_debugImageCounter = 0;
    StartDebugImages();
    CommandTarget::OnStartCommandPacket(packet);
}

// Activates only the encoders whose level belongs to the current level. An encoder is main when
// its encoded size equals the level's own. Example: members mobile at 640x360 and hd at 1280x720,
// with a level size of 1280x720: hd is main, mobile is not.
void EncoderCommander::ApplyProfiles()
{
    settings::HarvolySettings *s = GetSettings();
    const settings::SettingsLevelType current = s->GetCurrentSettingsLevel();
    // Sizes as encoded: the level may hold the encoder's rounding of its
    // largest member's size, which the member itself does not.
    const H264vSoftsEncoder::Size size = H264vSoftsEncoder::LevelEncodedSize(*s, current);
    const std::vector<settings::SettingsLevelType> members = s->GetMultiQualityProfiles(current);

    for (VideoEncoders &r : m_encoders) {
        if (std::find(members.begin(), members.end(), r.level) == members.end()) {
            r.active = false;
            continue;
        }
        r.active = true;
        // The record derives from VideoSettingsValues, so this fills the record's own fields,
        // which TryCommand(r) and ApplyCommand(r) then read.
        VideoSettingsValues &values = r;
        values = ReadVideoValues(*s->GetGeneralLevel(r.level), *s->GetH264Level(r.level));
        const H264vSoftsEncoder::Size own = H264vSoftsEncoder::LevelEncodedSize(*s, r.level);
        r.main = own.width == size.width && own.height == size.height;
        r.wrapper->setKind(r.main ? node_kind::ThreadWrapperVideoEncoder : node_kind::ThreadWrapperPlain);
        // With another codec the flags are still set, but the encoders are neither configured nor,
        // in ConnectEncoders, linked.
        if (m_videoCodec != 1)
            continue;
        // Straight to this encoder: the processing chain keeps the size of
        // the current level.
        TryToApplyVideoSettingsCmd tryApply = TryCommand(r);
        r.encoder->execCommand(&tryApply);
        values = Answered(tryApply);
        // Only the mobile level gets higherProfile false.
        ApplyVideoSettingsCmd apply = ApplyCommand(r, r.level != settings::SETTINGS_LEVEL_MOBILE);
        r.encoder->execCommand(&apply);
        SetEncoderProfileCmd profile(r.level, r.main);
        r.encoder->execCommand(&profile);
    }
}

void EncoderCommander::MakeConnections()
{
    // Out 0 loops back to in kLoopPin, so incoming video reenters ReceivePacket on the loop pin,
    // where it is routed.
    ConnectTo(*this, 0, kLoopPin);
    ConnectEncoders();
    ConnectAudioEncoders();
}

void EncoderCommander::ConnectEncoders()
{
    if (m_videoCodec != 1)
        return;
    // Each active encoder takes the next out pin from kLoopPin up. Example: encoder 0 inactive and
    // encoders 1 and 2 active give pins kLoopPin and kLoopPin+1. Every encoder's output comes back
    // on in 1 and leaves on out 1.
    const size_t count = m_perProfile ? m_encoders.size() : std::min<size_t>(1, m_encoders.size());
    int pin = kLoopPin;
    for (size_t i = 0; i < count; ++i) {
        VideoEncoders &r = m_encoders[i];
        if (!r.active)
            continue;
        ConnectTo(*r.wrapper, pin, 0);
        r.wrapper->ConnectTo(*r.encoder, 0, 0);
        r.wrapper->setKind(r.main ? node_kind::ThreadWrapperVideoEncoder : node_kind::ThreadWrapperPlain);
        r.encoder->ConnectTo(*this, 0, 1);
        r.pin = pin++;
    }
}

// The k-th audio encoder gets out pin kFirstAudioPin+k and the k-th level, bounded by the encoders
// built at construction. Its output comes back on in 3 and leaves on out 3. m_connectedAudio keeps
// the linked prefix for the fan-out and for unlinking.
void EncoderCommander::ConnectAudioEncoders()
{
    settings::HarvolySettings *s = GetSettings();
    const settings::SettingsLevelType current = s->GetCurrentSettingsLevel();
    std::vector<settings::SettingsLevelType> profiles;
    if (m_multiQuality)
        profiles = s->GetMultiQualityProfiles(current);
    else
        profiles.push_back(current);
    m_connectedAudio = 0;
    for (size_t k = 0; k < profiles.size() && k < m_audioEncoders.size(); ++k) {
        AudioEncoder &r = m_audioEncoders[k];
        r.active = true;
        r.pin = kFirstAudioPin + int(k);
        r.level = profiles[k];
        ConnectTo(*r.wrapper, r.pin, 1);
        r.wrapper->ConnectTo(*r.encoder, 1, 0);
        r.encoder->ConnectTo(*this, 0, 3);
        ++m_connectedAudio;
    }
}

// Video pins are freed for every encoder, with the same ascending numbering ConnectEncoders uses,
// so any pin it gave out is covered. Audio is unlinked only up to m_connectedAudio, which also
// clears the encoders' active flags and pins.
void EncoderCommander::MakeDisconnections()
{
    Disconnect(0);
    int pin = kLoopPin;
    for (VideoEncoders &r : m_encoders) {
        Disconnect(pin++);
        r.encoder->Disconnect(0);
        r.wrapper->Disconnect(0);
    }
    for (int k = 0; k < m_connectedAudio; ++k) {
        AudioEncoder &r = m_audioEncoders[size_t(k)];
        r.active = false;
        r.pin = -1;
        Disconnect(kFirstAudioPin + k);
        r.wrapper->Disconnect(1);
        r.encoder->Disconnect(0);
    }
    m_connectedAudio = 0;
}

void EncoderCommander::StartDebugImages()
{
    settings::HarvolySettings *s = GetSettings();
    m_debugFolder = s->GetGlobal()->ImageDebugFolder().toStdString();
    // An empty folder setting turns saving off for this broadcast.
    if (m_debugFolder.empty()) {
        m_debugSaving = false;
        return;
    }
    m_debugSaving = true;
    m_debugFolder += "/";
    DebugLog("EncoderCommander::OnStartCommandPacket Debug image saving Enable to (%s)", m_debugFolder);
    const struct tm t = LocalNow();
    const std::string sub = QString::asprintf("jpeg_%d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                                              t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)
                                .toStdString();
    // mkdir never follows a link at the new name: a planted one makes it fail.
    if (::mkdir((m_debugFolder + sub).c_str(), 0700) == 0)
        m_debugFolder += sub + "/";
}

void EncoderCommander::OnStopCommandPacket()
{
    DebugLog("EncoderCommander::OnStopCommandPacket() enter");
    // A request still pending keeps its flag and is served after the next start.
    m_running.store(false);
    // The JPEG writer's picture-sized buffer is made again by the next
    // thumbnail: a stopped broadcast keeps none.
    m_buffer.reset();
    m_bufferSize = 0;
    DebugLog("EncoderCommander::OnStopCommandPacket() leave");
    CommandTarget::OnStopCommandPacket();
}

// ---- routing

void EncoderCommander::ReceivePacket(Packet *packet, int inPin)
{
    if (!packet)
        return;
    // Sync-source packets are dropped on every pin.
    if (packet->GetType() == Packet::PAK_SYNC_SOURCE) {
        delete packet;
        return;
    }
    switch (inPin) {
    case kLoopPin: {
        if (packet->GetType() != Packet::PAK_VIDEO) {
            DebugLog("EncoderCommander::ReceivePacket: Error packet is not video");
            delete packet;
            return;
        }
        auto *frame = static_cast<VideoFrame *>(packet);
        if (m_debugSaving)
            SaveDebugImage(frame);
        // Only frames of the main encoder serve screenshot requests, so the picture has the
        // level's own size.
        if (m_perProfile) {
            const int index = GetEncoderIndex(frame);
            if (index < 0) {
                DebugLog("EncoderCommander::ReceivePacket ERROR encoders index = -1");
                delete frame;
                return;
            }
            if (index == GetMainEncoderIndex() && m_running.load())
                ServeFrameRequest(frame);
            SendPacket(frame, m_encoders[size_t(index)].pin);
        } else {
            if (m_running.load())
                ServeFrameRequest(frame);
            SendPacket(frame, kLoopPin);
        }
        return;
    }
    case 2:
        if (packet->GetType() != Packet::PAK_AUDIO) {
            DebugLog("EncoderCommander::ReceivePacket: Error packet is not audio");
            delete packet;
            return;
        }
        SendToAllAudioEncoders(packet);
        return;
    case 5:
        delete packet;
        return;
    default:
        SendPacket(packet, inPin);
        return;
    }
}

// The start handler runs only when the count reaches 1, the first of nested starts. The stop
// handler runs only when the count reaches 0 while the node is still started. Routing afterwards
// follows the pins of ReceivePacket.
void EncoderCommander::ReceiveCommandPacket(Packet *packet, int inPin)
{
    if (!packet)
        return;
    // The base has counted this packet already.
    const int code = CommandPacket::CodeOf(packet);
    if (code == CMD_START) {
        const int count = startCount();
        DebugLog("%s:: Start Packet (%d)", name(), count);
        if (count == 1)
            OnStartCommandPacket(packet);
    } else if (code == CMD_STOP) {
        const int count = startCount();
        DebugLog("%s:: Stop Packet (%d)", name(), count);
        // A stop that found nothing started (the count was already 0) ends
        // nothing.
        if (count == 0 && isStarted())
            OnStopCommandPacket();
    }
    if (inPin == 5)
        delete packet;
    else if (inPin == kLoopPin && m_perProfile)
        SendToAllEncoders(packet);
    else if (inPin == 2)
        SendToAllAudioEncoders(packet);
    else
        SendPacket(packet, inPin);
}

// Copies go to every active encoder but the first, which gets the original. With three active
// encoders on pins p, p+1 and p+2: copies to p+1 and p+2, the original to p. With none active the
// packet is deleted.
void EncoderCommander::SendToAllEncoders(Packet *packet)
{
    int first = -1;
    for (size_t i = 0; i < m_encoders.size(); ++i) {
        if (!m_encoders[i].active)
            continue;
        if (first < 0) {
            first = int(i);
            continue;
        }
        SendPacket(new CommandPacket(*static_cast<CommandPacket *>(packet)), m_encoders[i].pin);
    }
    if (first < 0)
        delete packet;
    else
        SendPacket(packet, m_encoders[size_t(first)].pin);
}

// Audio frames are copied as AudioFrame, anything else as CommandPacket. Each copy is stamped with
// its encoder's level, and the original goes last to the last encoder. With n = 3: copies to
// encoders 0 and 1, the original to 2.
void EncoderCommander::SendToAllAudioEncoders(Packet *packet)
{
    const int n = m_connectedAudio;
    if (n == 0) {
        delete packet;
        return;
    }
    const bool audio = packet->GetType() == Packet::PAK_AUDIO;
    for (int k = 0; k + 1 < n; ++k) {
        const AudioEncoder &r = m_audioEncoders[size_t(k)];
        Packet *copy = audio ? static_cast<Packet *>(new AudioFrame(*static_cast<AudioFrame *>(packet)))
                             : static_cast<Packet *>(new CommandPacket(*static_cast<CommandPacket *>(packet)));
        copy->SetProfile(r.level);
        SendPacket(copy, r.pin);
    }
    const AudioEncoder &last = m_audioEncoders[size_t(n - 1)];
    packet->SetProfile(last.level);
    SendPacket(packet, last.pin);
}

// ---- pictures to files

void EncoderCommander::ServeFrameRequest(VideoFrame *frame)
{
    // The exchange clears the flag, so one request yields one screenshot, from the first
    // qualifying frame. A failed folder or file uses the request up without sending anything.
    if (!m_frameRequest.exchange(false, std::memory_order_acquire))
        return;
    const int seconds = m_frameRequestSeconds.load(std::memory_order_relaxed);

    const QString folder = ThumbnailFolder();
    QString why;
    const int fd = OpenPrivateFolder(folder, &why);
    if (fd < 0) {
        DebugLog("EncoderCommander: thumbnail folder %s unusable: %s", folder, why);
        return;
    }
    ::close(fd);
    // Made exclusively (mode 0600) under a fresh name: nothing planted at
    // the name is followed or overwritten.
    QTemporaryFile file(folder + QStringLiteral("/XXXXXXXX.jpg"));
    file.setAutoRemove(false);
    if (!file.open()) {
        DebugLog("EncoderCommander: cannot create a thumbnail file in %s", folder);
        return;
    }
    const QString path = file.fileName();
    const bool written = WriteJpeg(frame, file);
    file.close();
    if (!written)
        QFile::remove(path); // the upload then finds no file and sends nothing
    APIModule::getInstance()->SendScreenshot(path, seconds);
}

QString EncoderCommander::ThumbnailFolder()
{
    // One folder per effective user: euid 1000 gives "<temp>/!-1000".
    return QDir::tempPath() + QStringLiteral("/!-") + QString::number(::geteuid());
}

bool EncoderCommander::SaveDebugImage(VideoFrame *frame)
{
    const struct tm t = LocalNow();
    const QString file =
        QString::asprintf("%sframe_%.5d_%dx%d_%.4d.%.2d.%.2d_%.2d.%.2d.%.2d.jpg", m_debugFolder.c_str(),
                          m_debugImageCounter, frame->m_width, frame->m_height, t.tm_year + 1900, t.tm_mon + 1,
                          t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // The counter advances even when saving fails, so file numbers can have gaps.
    ++m_debugImageCounter;
    return SaveDebugImage(frame, file);
}

bool EncoderCommander::SaveDebugImage(VideoFrame *frame, const QString &file)
{
    if (frame->m_format != VideoFrame::YUV12)
        return false;
    // O_NOFOLLOW makes the open fail on a link at the name, and O_TRUNC overwrites an existing
    // regular file.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0644);
    if (fd < 0)
        return false; // a missing or read-only folder, or a link at the name
    QFile out;
    // With AutoCloseHandle, QFile closes the descriptor when out goes away; only a failed open
    // closes it here.
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return WriteJpeg(frame, out);
}

bool EncoderCommander::WriteJpeg(VideoFrame *frame, QIODevice &out)
{
    if (frame->m_format != VideoFrame::YUV12)
        return false;
    const int w = frame->m_width;
    const int h = frame->m_height;
    const int s = frame->m_bytes_per_line;
    // The three planes must lie inside the packet.
    const int64_t luma = int64_t(s) * h;
    // The need is the luma plus two quarter-size chroma planes. Example: 1280x720 with stride 1280
    // needs 921600 + 230400 + 640*360 = 1382400 bytes. The 64-bit checks keep w*h*4 inside int.
    const int64_t need = luma + luma / 4 + int64_t(s / 2) * ((h + 1) / 2);
    if (w <= 0 || h <= 0 || s < w || need > int64_t(frame->GetSize()) || int64_t(w) * h * 4 > INT32_MAX)
        return false;
    const int size = w * h * 4;
    // The buffer only grows and is kept between frames until the stop; each row holds w*3 bytes.
    if (m_bufferSize < size) {
        m_buffer.reset();
        m_buffer.reset(new unsigned char[size_t(size)]);
        m_bufferSize = size;
    }
    const unsigned char *data = frame->GetData();
    ColordepthConvert_yuv12_BGR24(data, data + luma, data + luma + luma / 4, s, s / 2, s / 2, m_buffer.get(), w, h,
                                  w * 3);
    // QImage wraps the buffer without copying it, so the buffer must live until save returns; JPEG
    // quality is 85.
    const QImage image(m_buffer.get(), w, h, w * 3, QImage::Format_RGB888);
    return image.save(&out, "JPG", 85);
}
