#include "capture/DeviceCallbackHandler.h"

#include "Control/CommandTarget.h"
#include "Control/DebugLog.h"
#include "Control/SystemTime.h"
#include "capture/DiveCallbackSync.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

double DeviceCallbackHandler::m_current_video_ts = -1.0;
Mutex DeviceCallbackHandler::m_video_ts_sync;

DeviceCallbackHandler::~DeviceCallbackHandler()
{
    // A handler that goes while started must not leave its device registered.
    DeviceCallbackHandler::Stop();
}

void DeviceCallbackHandler::Start(int deviceId)
{
    m_frame_counter = 0;
    m_device_id = deviceId;
    {
        MutexLocker registry(g_global_starting_time_mutex);
        DiveCallbackSync::StartDeviceSource(deviceId);
    }
    m_registered = true;
    {
        MutexLocker sync(m_video_ts_sync);
        m_current_video_ts = -1.0;
    }
    m_osprey_sync = false;
    m_model_seen = false;
}

void DeviceCallbackHandler::Stop()
{
    if (m_device_id < 0)
        return;
    if (m_registered) {
        MutexLocker registry(g_global_starting_time_mutex);
        DiveCallbackSync::StopDeviceSource(m_device_id);
        m_registered = false;
    }
    m_device_id = -1;
}

void DeviceCallbackHandler::ResetDevice()
{
    if (m_device_id < 0 || !m_registered)
        return;
    MutexLocker registry(g_global_starting_time_mutex);
    DiveCallbackSync::StopDeviceSource(m_device_id);
    m_registered = false;
    m_model_seen = false;
}

void DeviceCallbackHandler::SetGlobalSynkDevice(int deviceId)
{
    MutexLocker registry(g_global_starting_time_mutex);
    DiveCallbackSync::DeviceSync *device = DiveCallbackSync::FindDevice(deviceId);
    if (!device) {
        DebugLog("DeviceCallbackHandler::SetGlobalSynkDevice ERROR no Device %d", deviceId);
        return;
    }
    device->m_sync = true;
}

int DeviceCallbackHandler::GetGlobalSynkDevice(double &rate, double &offset)
{
    MutexLocker registry(g_global_starting_time_mutex);
    const DiveCallbackSync::DeviceSync *device = DiveCallbackSync::FindSyncDevice();
    if (!device || !device->m_model.IsValid())
        return -1;
    rate = device->m_model.Rate();
    offset = device->m_model.Offset();
    return device->m_id;
}

DeviceCallbackHandler::StampSource DeviceCallbackHandler::Stamp(double deviceTime, double systemTime, int stream,
                                                                const char *name, bool clockWhenNoRecord,
                                                                double &stamp)
{
    MutexLocker registry(g_global_starting_time_mutex);
    DiveCallbackSync::DeviceSync *device = DiveCallbackSync::FindDevice(m_device_id);
    if (!device) {
        stamp = clockWhenNoRecord ? GetSystemTimeMillisec() : systemTime;
        return STAMP_ARRIVAL;
    }
    TimeStampUnitManager &model = device->m_model;
    if (!model.IsValid() && model.StartupStep(deviceTime, systemTime, stream) != TimeStampUnitManager::BECAME_VALID) {
        if (!m_model_seen)
            return STAMP_NONE;
        stamp = systemTime;
        return STAMP_ARRIVAL;
    }
    m_model_seen = true;
    stamp = model.CurrentTimeStamp(deviceTime, systemTime, stream, name);
    // A model that strayed from the arrival times restarted and gave the
    // arrival time.
    return model.IsValid() ? STAMP_MODEL : STAMP_ARRIVAL;
}

// --- video -------------------------------------------------------------------

void DeviceCallbackHandlerVideo::Start(int deviceId)
{
    m_has_last = false;
    DeviceCallbackHandler::Start(deviceId);
}

void DeviceCallbackHandlerVideo::SetAllocator(CommandTarget *target, int index)
{
    m_target = target;
    m_index = index;
}

namespace {

// A picture whose stamp would not follow its predecessor's follows it by the
// device's interval, taken when it lies between these (ms).
constexpr double kMinPictureStepMs = 1.0;
constexpr double kMaxPictureStepMs = 1000.0;

// Copies rows of one picture into dst, turning a bottom-up picture over.
void CopyRows(unsigned char *dst, const char *src, int rows, int bytesPerLine, bool bottomUp)
{
    if (!bottomUp) {
        std::memcpy(dst, src, size_t(rows) * bytesPerLine);
        return;
    }
    // Written in destination order, which keeps the stores streaming.
    for (int r = 0; r < rows; ++r)
        std::memcpy(dst + size_t(r) * bytesPerLine, src + size_t(rows - 1 - r) * bytesPerLine, bytesPerLine);
}

} // namespace

void DeviceCallbackHandlerVideo::ProcessVideoFrameCallback(double deviceTime, double systemTime, int size,
                                                           char *data, int width, int height,
                                                           VideoFrame::Format format, int bytesPerLine,
                                                           bool bottomUp, char *secondImage)
{
    if (m_frames_to_drop > 0) {
        --m_frames_to_drop;
        return;
    }
    if (!m_target)
        return;
    if (m_osprey_sync) {
        MutexLocker sync(m_video_ts_sync);
        if (m_current_video_ts == -1.0)
            m_current_video_ts = systemTime - deviceTime;
    }
    double stamp = 0.0;
    if (Stamp(deviceTime, systemTime, 0, "Video", false, stamp) == STAMP_NONE)
        return;
    // A stream's pictures never go back in time. The model runs ahead of
    // late arrivals (a fast device clock before its rate is fitted, a capture
    // thread starved on a busy machine), and the arrival time (whole
    // milliseconds) stamps a picture whose device time jumped and every
    // picture while the model restarts: such a picture came at or before its
    // predecessor's stamp. It follows that one by the device's interval.
    if (m_has_last && !(stamp > m_last_stamp)) {
        const double step = deviceTime - m_last_device;
        stamp = m_last_stamp + (step >= kMinPictureStepMs && step <= kMaxPictureStepMs ? step : kMinPictureStepMs);
    }
    m_has_last = true;
    m_last_stamp = stamp;
    m_last_device = deviceTime;
    if (!data)
        return;

    const bool planar = format == VideoFrame::YUV12;
    const int64_t pictureBytes = int64_t(bytesPerLine) * height;
    int64_t bytes;
    if (planar) {
        bytes = size;
    } else {
        // A row length or height of zero or less cannot be copied either.
        if (bytesPerLine <= 0 || height <= 0 || size < pictureBytes)
            return;
        bytes = secondImage ? pictureBytes * 2 : pictureBytes;
    }
    if (bytes <= 0 || bytes > INT_MAX)
        return;
    if (format == VideoFrame::NONE)
        DebugLog("%s: Invalid frame color space", m_name);

    auto *frame = new VideoFrame(unsigned(bytes), unsigned(m_frame_counter), true);
    if (!frame->GetData()) {
        DebugLog("DeviceCallbackHandlerVideo:: *** NO Memory!!");
        delete frame;
        return;
    }
    frame->m_width = width;
    frame->m_bytes_per_line = bytesPerLine;
    frame->m_height = height;
    if (planar) {
        std::memcpy(frame->GetData(), data, size_t(bytes));
        frame->m_aspect = 0;
    } else {
        frame->m_aspect = VideoFrame::AspectCode(width, height);
        CopyRows(frame->GetData(), data, height, bytesPerLine, bottomUp);
        if (secondImage) {
            CopyRows(frame->GetData() + pictureBytes, secondImage, height, bytesPerLine, bottomUp);
            frame->m_height = height * 2;
            frame->m_channels_packing = VideoFrame::TOP_BOTTOM_LEFT_FIRST;
        }
    }
    frame->m_format = format;
    frame->m_source_type = 2;
    frame->m_source_id = m_index;
    frame->SetCreationTime(stamp);
    m_target->AddPacket(frame);
    ++m_frame_counter;
}

// --- audio -------------------------------------------------------------------

DeviceCallbackHandlerAudio::~DeviceCallbackHandlerAudio()
{
    DeletePending();
    DeleteHeld();
}

void DeviceCallbackHandlerAudio::Start(int deviceId)
{
    m_audio_offset = -1.0;
    m_continued = false;
    DeletePending();
    DeleteHeld();
    m_pending_overflow_logged = false;
    DeviceCallbackHandler::Start(deviceId);
}

void DeviceCallbackHandlerAudio::SetAllocator(CommandTarget *target, int index)
{
    m_target = target;
    m_index = index;
}

void DeviceCallbackHandlerAudio::DeletePending()
{
    while (m_pending_count > 0) {
        delete m_pending[m_pending_head];
        m_pending_head = (m_pending_head + 1) % kMaxPendingFrames;
        --m_pending_count;
    }
    m_pending_head = 0;
}

void DeviceCallbackHandlerAudio::PushPending(AudioFrame *frame)
{
    if (m_pending_count == kMaxPendingFrames) {
        if (!m_pending_overflow_logged) {
            DebugLog("%s: paired audio held too long, oldest frames dropped", m_name);
            m_pending_overflow_logged = true;
        }
        delete m_pending[m_pending_head];
        m_pending_head = (m_pending_head + 1) % kMaxPendingFrames;
        --m_pending_count;
    }
    m_pending[(m_pending_head + m_pending_count) % kMaxPendingFrames] = frame;
    ++m_pending_count;
}

void DeviceCallbackHandlerAudio::ReleasePending()
{
    while (m_pending_count > 0) {
        AudioFrame *frame = m_pending[m_pending_head];
        m_pending_head = (m_pending_head + 1) % kMaxPendingFrames;
        --m_pending_count;
        if (!m_target) {
            delete frame;
            continue;
        }
        frame->SetCreationTime(frame->GetCreationTime() + m_audio_offset);
        m_target->AddPacket(frame);
    }
    m_pending_head = 0;
}

namespace {

// The samples of channels first and second (0-based) of every sample frame,
// B bytes each, as one stereo block.
template <int B>
void ExtractPair(unsigned char *dst, const char *src, int64_t frames, int channels, int first, int second)
{
    const size_t stride = size_t(channels) * B;
    const char *a = src + size_t(first) * B;
    const char *b = src + size_t(second) * B;
    for (int64_t i = 0; i < frames; ++i) {
        std::memcpy(dst, a, B);
        std::memcpy(dst + B, b, B);
        dst += 2 * B;
        a += stride;
        b += stride;
    }
}

void ExtractPair(int bytesPerSample, unsigned char *dst, const char *src, int64_t frames, int channels, int first,
                 int second)
{
    switch (bytesPerSample) {
    case 1: ExtractPair<1>(dst, src, frames, channels, first, second); break;
    case 2: ExtractPair<2>(dst, src, frames, channels, first, second); break;
    case 3: ExtractPair<3>(dst, src, frames, channels, first, second); break;
    default: ExtractPair<4>(dst, src, frames, channels, first, second); break;
    }
}

} // namespace

void DeviceCallbackHandlerAudio::ProcessAudioFrameCallback(double deviceTime, double systemTime, int size,
                                                           char *data, int channels, SampleFormat format,
                                                           int sampleRate)
{
    const int bytesPerSample = AudioFormatBits(format) / 8;
    // Nothing to count samples by: dropped rather than divided by zero.
    if (!data || size <= 0 || bytesPerSample == 0 || channels <= 0)
        return;

    if (m_osprey_sync) {
        bool release = false;
        {
            MutexLocker sync(m_video_ts_sync);
            if (m_current_video_ts != -1.0) {
                if (m_audio_offset == -1.0)
                    m_audio_offset = m_current_video_ts - (systemTime - deviceTime);
                m_current_video_ts = -1.0;
                release = true;
            }
        }
        if (release)
            ReleasePending();
    }

    // A block arrives when its last sample has: the model is fed with the
    // block's end, and its samples span their own duration up to there, so
    // the pieces of a burst stay contiguous.
    const int64_t sampleFrames = int64_t(size) / bytesPerSample / channels;
    const double duration = sampleRate > 0 ? double(sampleFrames) * 1000.0 / sampleRate : 0.0;
    double stamp = 0.0;
    const StampSource source = Stamp(deviceTime + duration, systemTime, 1, "Audio", true, stamp);
    stamp -= duration;

    if (!m_osprey_sync && !m_target) {
        if (source != STAMP_NONE)
            ++m_frame_counter; // the frame would only be deleted
        return;
    }

    const bool dropChannels = m_channels_drop && m_required_channel_1 > 0 && m_required_channel_2 > 0 &&
                              m_required_channel_1 <= channels && m_required_channel_2 <= channels;
    const int outChannels = dropChannels ? 2 : channels;
    const int64_t bytes = dropChannels ? sampleFrames * bytesPerSample * 2 : size;

    auto *frame = new AudioFrame(unsigned(bytes), unsigned(m_frame_counter), true);
    if (!frame->GetData()) {
        delete frame;
        return;
    }
    if (dropChannels)
        ExtractPair(bytesPerSample, frame->GetData(), data, sampleFrames, channels, m_required_channel_1 - 1,
                    m_required_channel_2 - 1);
    else
        std::memcpy(frame->GetData(), data, size_t(bytes));

    frame->SetCreationTime(stamp);
    frame->SetSize(unsigned(bytes));
    frame->m_sample_frames = bytes / (int64_t(outChannels) * bytesPerSample);
    frame->m_channels = outChannels;
    frame->m_sample_rate = sampleRate;
    frame->m_format = format;
    frame->m_volume = m_volume / 1000.0;
    frame->m_source_id = m_index;
    frame->m_encoding = AudioFrame::ENC_PCM;
    frame->m_source_kind = m_audio_source;
    frame->m_mute = m_mute;
    frame->m_device_time = static_cast<int64_t>(deviceTime); // whole ms, towards zero
    ++m_frame_counter;

    // Sound that comes while the model starts is kept, not lost: it is
    // stamped on the model once that is valid.
    if (source == STAMP_NONE) {
        Hold(frame, deviceTime + duration, duration);
        return;
    }
    if (m_held_count > 0)
        ReleaseHeld();
    Hand(frame, deviceTime, duration, source);
}

void DeviceCallbackHandlerAudio::Hand(AudioFrame *frame, double device, double duration, StampSource source)
{
    // The blocks of one stream follow each other sample for sample: a block
    // that starts where the previous one ended on the device's clock starts
    // where that one ended on the program's clock, whatever the model says of
    // it. The model is refitted from arrival times, which jitter (a late
    // capture thread, a source that hands its sound in bursts), and restarts
    // when they stray; a block laid where it put it, before the previous
    // one's end or past it, was heard as a jump or a hole. The line moves
    // toward the model only gently, as a device clock's drift needs (a dead
    // band, then a slew the mixer follows sample by sample). A gap on the
    // device's clock (a hole in the capture, a restart of it), or a model
    // too far away, starts the line again where the model (or, while it
    // restarts, the arrival time) puts the block. SoundLine holds the
    // distances, in sample frames.
    const SoundLine line(frame->m_sample_rate);
    const double wanted = frame->GetCreationTime();
    double stamp = wanted;
    if (m_continued && line.Continues(line.Frames(device - m_next_device))) {
        stamp = m_next_stamp;
        if (source == STAMP_MODEL) {
            const double error = wanted - m_next_stamp;
            bool reanchor = false;
            const double step = line.TowardModel(line.Frames(error), line.Frames(duration), reanchor);
            if (reanchor) {
                DebugLog("%s: sound %.2f ms away from the time model, laid on it again", m_name, error);
                stamp = wanted;
            } else if (step != 0.0) {
                stamp += line.Ms(step);
            }
        }
    }
    frame->SetCreationTime(stamp);
    m_next_stamp = stamp + duration;
    m_next_device = device + duration;
    m_continued = true;
    if (m_osprey_sync)
        PushPending(frame);
    else if (m_target)
        m_target->AddPacket(frame);
    else
        delete frame;
}

void DeviceCallbackHandlerAudio::Hold(AudioFrame *frame, double deviceEnd, double duration)
{
    while (m_held_count == kMaxHeldFrames || (m_held_count > 0 && m_held_ms + duration > kMaxHeldMs)) {
        if (!m_held_overflow_logged) {
            DebugLog("%s: sound held while the time model starts, oldest dropped", m_name);
            m_held_overflow_logged = true;
        }
        Held &oldest = m_held[m_held_head];
        m_held_ms -= oldest.duration;
        delete oldest.frame;
        m_held_head = (m_held_head + 1) % kMaxHeldFrames;
        --m_held_count;
    }
    m_held[(m_held_head + m_held_count) % kMaxHeldFrames] = {frame, deviceEnd, duration};
    ++m_held_count;
    m_held_ms += duration;
}

void DeviceCallbackHandlerAudio::ReleaseHeld()
{
    double rate = 1.0, offset = 0.0, correction = 0.0;
    {
        MutexLocker registry(g_global_starting_time_mutex);
        const DiveCallbackSync::DeviceSync *device = DiveCallbackSync::FindDevice(m_device_id);
        if (device && device->m_model.IsValid()) {
            rate = device->m_model.Rate();
            offset = device->m_model.Offset();
            correction = device->m_model.Correction(1);
        }
    }
    while (m_held_count > 0) {
        const Held held = m_held[m_held_head];
        m_held_head = (m_held_head + 1) % kMaxHeldFrames;
        --m_held_count;
        held.frame->SetCreationTime(rate * (held.deviceEnd + correction) + offset - held.duration);
        Hand(held.frame, held.deviceEnd - held.duration, held.duration, STAMP_MODEL);
    }
    m_held_head = 0;
    m_held_ms = 0.0;
}

void DeviceCallbackHandlerAudio::DeleteHeld()
{
    while (m_held_count > 0) {
        delete m_held[m_held_head].frame;
        m_held_head = (m_held_head + 1) % kMaxHeldFrames;
        --m_held_count;
    }
    m_held_head = 0;
    m_held_ms = 0.0;
    m_held_overflow_logged = false;
}
