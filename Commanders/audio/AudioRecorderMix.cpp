/*
 * Holds a list of per-input recorders and drives them as one recorder, alongside a separate list
 * of configured-input records (volume, mute, mono, enabled). CreateAudioDevice builds a recorder
 * for a device type and appends a config record, then the recorder entry. Start, Stop, Init,
 * RestartDevices, PrepStart, PrepStop, Destroy, SetFormat and setCallback each walk the recorder
 * list and log failures per entry. Removal goes through RemoveAt, which drops the matching config
 * record and, unless quiet, disables the mixer channel. A factory shared by every set, and guarded
 * by its own mutex, makes recorders for non-102 types.
 */
#include "Commanders/audio/AudioRecorderMix.h"

#include "AudioProcessing/VolumeSliderScale.h"
#include "Commanders/audio/AudioRecorderDV.h"
#include "capture/AudioRecorderQuickTime.h"
#include "Control/DebugLog.h"
#include "Control/ModalAnswerer.h"
#include "Control/RootTarget.h"
#include "Control/Translate.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace {

std::mutex &FactoryLock()
{
    static std::mutex lock;
    return lock;
}

PlatformAudioRecorderFactory &Factory()
{
    static PlatformAudioRecorderFactory factory;
    return factory;
}

AudioRecorderBase *NewPlatformRecorder(const AudioDevice &device)
{
    // The factory is copied under the lock and called outside it, so a slow factory never holds
    // the lock. An empty factory falls back to AudioRecorderQuickTime.
    PlatformAudioRecorderFactory factory;
    {
        std::lock_guard<std::mutex> g(FactoryLock());
        factory = Factory();
    }
    return factory ? factory(device) : new AudioRecorderQuickTime;
}

} // namespace

AudioRecorderMix::AudioRecorderMix() = default;

AudioRecorderMix::~AudioRecorderMix()
{
    DebugLog("AudioRecorderMix: ~AudioRecorderMix()");
    // Every recorder is removed, and the quiet flag decides whether their mixer channels are
    // disabled. The config records are then cleared, including any left without a matching
    // recorder.
    DeleteAudioDevice(-1);
    m_current.clear();
}

void AudioRecorderMix::SetPlatformRecorderFactory(PlatformAudioRecorderFactory factory)
{
    std::lock_guard<std::mutex> g(FactoryLock());
    Factory() = std::move(factory);
}

float AudioRecorderMix::MasterGainOf(double volume)
{
    // The volume is mapped to a slider position on the 0 to MaxVolume scale, then divided by the
    // top position. With a top of 1024, position 512 gives a gain of 0.5.
    const int position = volume_scale::VolumeToPosition(volume, 0.0, volume_scale::MaxVolume());
    return float(position) / float(volume_scale::kTopPosition);
}

AudioRecorderBase *AudioRecorderMix::CreateAudioDevice(const AudioDevice *device, int sourceId, double volume,
                                                       bool mute, bool mono)
{
    if (!device)
        return nullptr;
    std::unique_ptr<AudioRecorderBase> recorder;
    // Only type 102 gets the DV recorder. Every other type goes through the factory, which may
    // return null; in that case nothing is recorded and null is returned.
    if (device->type == 102) {
        recorder = std::make_unique<AudioRecorderDV>();
        DebugLog("AudioRecorderMix: Create device AudioRecorderDV (source_id = %d)", sourceId);
    } else {
        recorder.reset(NewPlatformRecorder(*device));
        DebugLog("AudioRecorderMix: Create device AudioRecorderQuickTime (source_id = %d)(id = %s)(name = %s)",
                 sourceId, device->id, device->name);
        if (!recorder)
            return nullptr;
    }
    // The config record is appended before the recorder entry, and without m_listLock.
    AudioCurDevice current;
    current.deviceId = device->id;
    current.name = device->name;
    current.deviceType = device->type;
    current.sourceId = sourceId;
    current.enabled = true;
    current.volume = volume;
    current.mute = mute;
    current.mono = mono;
    m_current.push_back(current);
    recorder->SetSourceId(sourceId);
    // Posted rather than executed, so the mixer channel is enabled only after the current handler
    // returns.
    PostCommandToMainThread(new EnableAudioDeviceMixerCmd(sourceId));
    recorder->Setparent(Parent());
    recorder->SetDevice(device->id);
    recorder->SetDeviceType(device->type);
    recorder->SetVideoFPS(VideoFPS());
    recorder->SetVolume(volume);
    // The master gain is applied only while the master-volume flag is on, and it is derived from
    // the same volume as SetVolume.
    if (m_masterVolume)
        recorder->SetVolumeMaster(MasterGainOf(volume));
    recorder->SetMute(mute);
    recorder->SetMono(mono);
    recorder->SetNeedLog(NeedLog());

    auto entry = std::make_unique<AudioDeviceRec>();
    entry->recorder = std::move(recorder);
    entry->name = device->name;
    entry->deviceType = device->type;
    entry->deviceId = device->id;
    entry->deviceName = device->deviceName;
    // The raw pointer is taken before the entry moves into the list. It stays valid until that
    // entry is removed.
    AudioRecorderBase *made = entry->recorder.get();
    // The lock covers only the append; all of the setup above ran without it.
    MutexLocker g(m_listLock);
    m_recorders.push_back(std::move(entry));
    return made;
}

void AudioRecorderMix::DisableMixerChannel(int sourceId)
{
    DisableAudioDeviceMixerCmd cmd(sourceId);
    ExecuteThroughRoot(&cmd);
}

AudioCurDevice *AudioRecorderMix::FindCurrent(const std::string &deviceId, int sourceId, bool matchSource)
{
    // Returns the first match. With matchSource false, only the device id is compared, so the
    // first record of that device wins.
    for (AudioCurDevice &c : m_current)
        if (c.deviceId == deviceId && (!matchSource || c.sourceId == sourceId))
            return &c;
    return nullptr;
}

void AudioRecorderMix::RemoveAt(size_t i, const char *what)
{
    // The entry is moved out before it is erased, so every later index shifts down by one. Callers
    // that loop by index must not advance after a removal.
    std::unique_ptr<AudioDeviceRec> entry = std::move(m_recorders[i]);
    m_recorders.erase(m_recorders.begin() + long(i));
    // An entry with a null recorder is dropped silently, with no log, no record removal and no
    // mixer command.
    if (!entry->recorder)
        return;
    const int sourceId = entry->recorder->SourceId();
    DebugLog("AudioRecorderMix:%s (source_id = %d)(id = %s)(name = %s)", what, sourceId, entry->deviceId,
             entry->name);
    // Only the first config record that matches both the device id and the source id is erased.
    for (auto it = m_current.begin(); it != m_current.end(); ++it) {
        if (it->deviceId == entry->deviceId && it->sourceId == sourceId) {
            m_current.erase(it);
            break;
        }
    }
    if (!m_quiet)
        DisableMixerChannel(sourceId);
    // The recorder's destructor runs here, while the caller still holds m_listLock.
    entry->recorder.reset();
}

void AudioRecorderMix::DeleteAudioDevice(int index)
{
    DebugLog("AudioRecorderMix: DeleteAudioDevice() enter");
    {
        MutexLocker g(m_listLock);
        // Index -1 removes from the front until the list is empty. Any other index outside the
        // list is ignored.
        if (index == -1) {
            while (!m_recorders.empty())
                RemoveAt(0, "DeleteAudioDevice");
        } else if (index >= 0 && size_t(index) < m_recorders.size()) {
            RemoveAt(size_t(index), "DeleteAudioDevice");
        }
    }
    DebugLog("AudioRecorderMix: DeleteAudioDevice() leave");
}

void AudioRecorderMix::DeleteAudioDevice(const std::string &deviceId)
{
    MutexLocker g(m_listLock);
    // Removes only the first entry with this device id and a live recorder.
    for (size_t i = 0; i < m_recorders.size(); ++i) {
        if (m_recorders[i]->recorder && m_recorders[i]->deviceId == deviceId) {
            RemoveAt(i, "DeleteAudioDevice");
            return;
        }
    }
}

void AudioRecorderMix::DeleteAudioDeviceBySourceId(int sourceId)
{
    MutexLocker g(m_listLock);
    for (size_t i = 0; i < m_recorders.size(); ++i) {
        if (m_recorders[i]->recorder && m_recorders[i]->recorder->SourceId() == sourceId) {
            RemoveAt(i, "DeleteAudioDeviceBySourceId");
            return;
        }
    }
}

void AudioRecorderMix::SetVolumeBySourceId(int sourceId, double volume, bool applyMute, bool mute)
{
    for (auto &entry : m_recorders) {
        AudioRecorderBase *r = entry->recorder.get();
        // Source id -1 touches every recorder. Any other id touches only the first recorder with
        // that id and then returns.
        if (!r || (sourceId != -1 && r->SourceId() != sourceId))
            continue;
        // Mute changes only when asked for and only when it differs. This avoids a redundant
        // SetMute, which on the DV recorder sends nothing.
        if (applyMute && r->GetMute() != mute)
            r->SetMute(mute);
        r->SetVolume(volume);
        if (m_masterVolume)
            r->SetVolumeMaster(MasterGainOf(volume));
        // With -1 the record is matched by device id alone. So for two sources on one device, the
        // first record of that device is updated each time.
        if (AudioCurDevice *c = FindCurrent(entry->deviceId, sourceId, sourceId != -1)) {
            c->volume = volume;
            c->mute = mute;
        }
        if (sourceId != -1)
            return;
    }
}

void AudioRecorderMix::SetVolumeByDeviceId(const std::string &deviceId, double volume, bool mute, bool mono)
{
    for (auto &entry : m_recorders) {
        AudioRecorderBase *r = entry->recorder.get();
        if (!r || entry->deviceId != deviceId)
            continue;
        r->SetVolume(volume);
        r->SetMute(mute);
        r->SetMono(mono);
        // The record is matched by device id only, so the source id passed here is ignored.
        if (AudioCurDevice *c = FindCurrent(deviceId, 0, false)) {
            c->volume = volume;
            c->mute = mute;
            c->mono = mono;
        }
        // Only the first recorder with this device id is updated.
        return;
    }
}

void AudioRecorderMix::SetMonoBySourceId(int sourceId, bool mono)
{
    for (auto &entry : m_recorders) {
        AudioRecorderBase *r = entry->recorder.get();
        if (!r || (sourceId != -1 && r->SourceId() != sourceId))
            continue;
        r->SetMono(mono);
        if (AudioCurDevice *c = FindCurrent(entry->deviceId, sourceId, sourceId != -1))
            c->mono = mono;
        if (sourceId != -1)
            return;
    }
}

double AudioRecorderMix::GetVolumeBySourceId(int sourceId, bool &mute)
{
    MutexLocker g(m_listLock);
    for (auto &entry : m_recorders) {
        if (entry->recorder && entry->recorder->SourceId() == sourceId) {
            mute = entry->recorder->GetMute();
            return entry->recorder->GetVolume();
        }
    }
    // An unknown source id returns 0.0 and leaves mute untouched.
    return 0.0;
}

bool AudioRecorderMix::isDeviceExists(int &sourceId)
{
    MutexLocker g(m_listLock);
    if (m_recorders.empty())
        return false;
    // Reports the first entry's source id, or 0 if its recorder is null. Returns true whenever any
    // entry exists.
    sourceId = m_recorders.front()->recorder ? m_recorders.front()->recorder->SourceId() : 0;
    return true;
}

void AudioRecorderMix::GetAudioDevicesList(std::vector<AudioDeviceRec *> &out)
{
    MutexLocker g(m_listLock);
    out.clear();
    for (auto &entry : m_recorders)
        out.push_back(entry.get());
}

void AudioRecorderMix::setCurAudioDeviceEnable(const std::string &deviceId, int sourceId, bool enable)
{
    if (AudioCurDevice *c = FindCurrent(deviceId, sourceId, true))
        c->enabled = enable;
}

std::vector<AudioCurDevice> AudioRecorderMix::CurrentDevices() const
{
    return m_current;
}

void AudioRecorderMix::SetEnableAudio()
{
    // Re-posts the enable command for every live recorder, without touching the config records.
    for (auto &entry : m_recorders)
        if (entry->recorder)
            PostCommandToMainThread(new EnableAudioDeviceMixerCmd(entry->recorder->SourceId()));
}

void AudioRecorderMix::LogEntry(size_t index, const AudioDeviceRec &entry, const char *outcome)
{
    DebugLog("AudioRecorderMix: AUDIO(%i) %s(source_id = %i)(dev_type = %i)(dev_id = %s)(name = %s)", int(index),
             outcome, entry.recorder ? entry.recorder->SourceId() : 0, entry.deviceType, entry.deviceId, entry.name);
}

bool AudioRecorderMix::Start()
{
    DebugLog("AudioRecorderMix: Start()");
    // Clearing quiet means later stops and removals disable their mixer channels again.
    m_quiet = false;
    AudioMixerSettingsCmd settings;
    // The mixer settings are executed synchronously before any recorder starts.
    ExecuteThroughRoot(&settings);
    bool any = false;
    for (size_t i = 0; i < m_recorders.size(); ++i) {
        AudioDeviceRec &entry = *m_recorders[i];
        if (!entry.recorder)
            continue;
        const int sourceId = entry.recorder->SourceId();
        PostCommandToMainThread(new EnableAudioDeviceMixerCmd(sourceId));
        if (entry.recorder->Start()) {
            setCurAudioDeviceEnable(entry.deviceId, sourceId, true);
            LogEntry(i, entry, "started. ");
            any = true;
        } else {
            LogEntry(i, entry, "NOT started. ");
            DisableMixerChannel(sourceId);
            setCurAudioDeviceEnable(entry.deviceId, sourceId, false);
        }
    }
    // One success is enough. With three recorders and two failures, the set still starts and
    // returns true.
    if (any) {
        AudioRecorderBase::Start();
        m_started = true;
        return true;
    }
    // This branch is reached when every recorder failed or none exists, and the set stays
    // unstarted.
    ShowNoChannelsMessage();
    return false;
}

void AudioRecorderMix::ShowNoChannelsMessage()
{
    // Shown once the current handler has returned, on the main thread and
    // outside every lock: a modal box here would run other commands in its
    // own event loop while the caller holds its device lock.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        DebugLog("AudioRecorderMix: There are currently no audio channels selected for recording.");
        return;
    }
    // The queued connection runs the lambda on the application object's thread after the current
    // handler returns.
    QMetaObject::invokeMethod(
        app,
        [] {
            ModalQuestion q;
            q.title = QStringLiteral("Tolvane Quillon - Error Audio");
            q.text = TranslateText("There are currently no audio channels selected for recording. You need to have "
                                   "at least one audio channel selected. You can add audio channels through the "
                                   "settings.");
            q.buttons = modal::Ok;
            q.defaultButton = modal::Ok;
            AskModal(q);
        },
        Qt::QueuedConnection);
}

bool AudioRecorderMix::Stop()
{
    for (size_t i = 0; i < m_recorders.size(); ++i) {
        AudioDeviceRec &entry = *m_recorders[i];
        if (!entry.recorder)
            continue;
        if (!m_quiet)
            DisableMixerChannel(entry.recorder->SourceId());
        // Every live recorder is stopped and its outcome only logged; the set always reports
        // success.
        LogEntry(i, entry, entry.recorder->Stop() ? "stoped. " : "NOT stoped. ");
    }
    AudioRecorderBase::Stop();
    m_started = false;
    return true;
}

int AudioRecorderMix::RestartDevices()
{
    DebugLog("AudioRecorderMix: --- RESTART AUDIO DEVISE: count(%d)", int(m_recorders.size()));
    // Every recorder is destroyed first, then each is initialised and started in a second pass.
    for (size_t i = 0; i < m_recorders.size(); ++i)
        if (m_recorders[i]->recorder && !m_recorders[i]->recorder->Destroy())
            LogEntry(i, *m_recorders[i], "Error Destroy. ");
    for (size_t i = 0; i < m_recorders.size(); ++i) {
        AudioDeviceRec &entry = *m_recorders[i];
        if (!entry.recorder)
            continue;
        const int sourceId = entry.recorder->SourceId();
        // A failed Init leaves the recorder in the list, but its channel is disabled and its
        // record is marked disabled.
        if (!entry.recorder->Init()) {
            LogEntry(i, entry, "NOT Init. ");
            DisableMixerChannel(sourceId);
            setCurAudioDeviceEnable(entry.deviceId, sourceId, false);
            continue;
        }
        // The base's stored callback and user data are given to the recorder again before Start.
        entry.recorder->setCallback(CallbackUserData(), Callback());
        if (entry.recorder->Start()) {
            LogEntry(i, entry, "started. ");
        } else {
            LogEntry(i, entry, "NOT started. ");
            DisableMixerChannel(sourceId);
            setCurAudioDeviceEnable(entry.deviceId, sourceId, false);
        }
    }
    // Returns the number of entries, not the number that started.
    return int(m_recorders.size());
}

bool AudioRecorderMix::Init()
{
    AudioRecorderBase::Init();
    // The index advances only on success. A removal shifts the next entry into the same index. The
    // base Init result is ignored, and the function always returns true.
    for (size_t i = 0; i < m_recorders.size();) {
        AudioDeviceRec &entry = *m_recorders[i];
        if (!entry.recorder || entry.recorder->Init()) {
            ++i;
            continue;
        }
        DebugLog("AudioRecorderMix: audio_recorder error Init()");
        {
            MutexLocker g(m_listLock);
            RemoveAt(i, "DeleteAudioDevice");
        }
        DebugLog("AudioRecorderMix: Destroy m_audio_recorder");
    }
    return true;
}

bool AudioRecorderMix::PrepStart()
{
    // Failures are logged and never stop the walk; the function always returns true.
    for (size_t i = 0; i < m_recorders.size(); ++i)
        if (m_recorders[i]->recorder && !m_recorders[i]->recorder->PrepStart())
            LogEntry(i, *m_recorders[i], "NOT PrepStart. ");
    return true;
}

bool AudioRecorderMix::PrepStop()
{
    for (size_t i = 0; i < m_recorders.size(); ++i)
        if (m_recorders[i]->recorder && !m_recorders[i]->recorder->PrepStop())
            LogEntry(i, *m_recorders[i], "NOT PrepStop. ");
    return true;
}

bool AudioRecorderMix::Destroy()
{
    DebugLog("AudioRecorderMix::Destroy()");
    {
        MutexLocker g(m_listLock);
        // Each recorder is destroyed but stays in the list, so RestartDevices or Init can reuse
        // it.
        for (size_t i = 0; i < m_recorders.size(); ++i)
            if (m_recorders[i]->recorder && !m_recorders[i]->recorder->Destroy())
                LogEntry(i, *m_recorders[i], "Error Destroy. ");
    }
    return AudioRecorderBase::Destroy();
}

bool AudioRecorderMix::SetFormat(int rate, SampleFormat format, int channels)
{
    MutexLocker g(m_listLock);
    // A recorder that rejects the format is only logged, and the set still returns true.
    for (auto &entry : m_recorders)
        if (entry->recorder && !entry->recorder->SetFormat(rate, format, channels))
            DebugLog("AudioRecorderMix: audio_recorder error SetFormat(%i, %i, %s)", rate, channels,
                     AudioFormatString(format));
    return true;
}

void AudioRecorderMix::setCallback(void *userData, AudioRecorderCallback callback)
{
    // Recorders added later do not get the callback from CreateAudioDevice; they get it from a
    // later setCallback or RestartDevices.
    AudioRecorderBase::setCallback(userData, callback);
    MutexLocker g(m_listLock);
    for (auto &entry : m_recorders)
        if (entry->recorder)
            entry->recorder->setCallback(userData, callback);
}

void AudioRecorderMix::SetBroadcatingMode(int mode)
{
    AudioRecorderBase::SetBroadcatingMode(mode);
}
