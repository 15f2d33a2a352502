#include "Commanders/audio/AudioGrabberCommander.h"

#include "Commanders/audio/AudioDevicesBlob.h"
#include "Commanders/sources/CameraCommander.h"
#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/commands/BroadcastCommands.h"
#include "capture/DeviceAccess.h"
#include "capture/QTKitDevices.h"
#include "settings/GlobalSettings.h"
#include "settings/HarvolySettings.h"
#include "settings/ScrambledValue.h"
#include "settings/SettingsObject.h"
#include "settings/XmlValue.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

namespace {

// How long the system is given to settle after a device notice.
constexpr int kDeviceSettleMs = 500;

// The setting's volume: volume × 1000, clamped to the unsigned range.
unsigned int VolumeSetting(double volume)
{
    const double v = volume * 1000.0;
    if (!(v > 0.0))
        return 0;
    if (v >= double(std::numeric_limits<unsigned int>::max()))
        return std::numeric_limits<unsigned int>::max();
    return static_cast<unsigned int>(v);
}

bool Contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

AudioGrabberCommander::AudioGrabberCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
{
    setKind(node_kind::AudioGrabberCommander);
}

AudioGrabberCommander::~AudioGrabberCommander()
{
    // The set goes before the members its recorders call back into.
    DeleteRecorderSet();
}

namespace {

// The commands this node handles and logs; volume changes come with every
// slider move and are handled without a line.
bool LoggedHere(int type)
{
    switch (type) {
    case cmd_id::CreateAudioDeviceCmd:
    case cmd_id::DeleteAudioDeviceCmd:
    case cmd_id::GetAllAudioDevicesCmd:
    case cmd_id::GetAudioDeviceListCmd:
    case cmd_id::GetAudioDeviceInfCmd:
    case cmd_id::SaveAudioMixerDevicesCmd:
    case cmd_id::AudioRecordingCaptureManagerEnableCheckCmd:
    case cmd_id::AudioDevicesChangedCmd:
    case cmd_id::SelectedDeviceChangedCmd:
    case cmd_id::HideAudioMixerCmd:
    case cmd_id::StopBroadcastFinishedCmd:
        return true;
    default:
        return false;
    }
}

} // namespace

void AudioGrabberCommander::execCommand(Command *cmd)
{
    if (!cmd)
        return;
    {
        std::optional<ExecCommandLogScope> log;
        if (LoggedHere(cmd->type()))
            log.emplace(this, cmd);
        switch (cmd->type()) {
        case cmd_id::CreateAudioDeviceCmd:
            onCreateAudioDeviceCmd(static_cast<CreateAudioDeviceCmd *>(cmd));
            break;
        case cmd_id::DeleteAudioDeviceCmd:
            onDeleteAudioDeviceCmd(static_cast<DeleteAudioDeviceCmd *>(cmd));
            break;
        case cmd_id::GetAllAudioDevicesCmd:
            onGetAllAudioDevicesCmd(static_cast<GetAllAudioDevicesCmd *>(cmd));
            break;
        case cmd_id::GetAudioDeviceListCmd:
            onGetAudioDeviceListCmd(static_cast<GetAudioDeviceListCmd *>(cmd));
            break;
        case cmd_id::GetAudioDeviceInfCmd:
            onGetAudioDeviceInfCmd(static_cast<GetAudioDeviceInfCmd *>(cmd));
            break;
        case cmd_id::SaveAudioMixerDevicesCmd:
            onSaveAudioMixerDevicesCmd();
            break;
        case cmd_id::AudioRecordingCaptureManagerEnableCheckCmd:
            onAudioRecordingCaptureManagerEnableCheckCmd(
                static_cast<AudioRecordingCaptureManagerEnableCheckCmd *>(cmd));
            break;
        case cmd_id::AudioDevicesChangedCmd:
            onAudioDevicesChangedCmd(static_cast<AudioDevicesChangedCmd *>(cmd));
            break;
        case cmd_id::SelectedDeviceChangedCmd:
            onSelectedDeviceChangedCmd(cmd);
            break;
        case cmd_id::SetVolAudioDeviceCmd:
            onSetVolAudioDeviceCmd(static_cast<SetVolAudioDeviceCmd *>(cmd));
            break;
        case cmd_id::HideAudioMixerCmd:
            onHideAudioMixerCmd();
            break;
        case cmd_id::StopBroadcastFinishedCmd:
            onStopBroadcastFinishedCmd();
            break;
        default:
            break;
        }
    }
    // Every command, handled or not, reaches the children too.
    CommandTarget::execCommand(cmd);
}

void AudioGrabberCommander::ReceivePacket(Packet *packet, int inPin)
{
    if (!packet)
        return;
    if (packet->GetType() == Packet::PAK_COMMAND) {
        ReceiveCommandPacketTarget(packet, inPin);
        return;
    }
    SendPacket(packet, 1);
}

void AudioGrabberCommander::ReceiveCommandPacket(Packet *packet, int inPin)
{
    (void)inPin;
    if (CommandPacket::CodeOf(packet) == CMD_TICK) {
        delete packet;
        return;
    }
    CommandTarget::ReceiveCommandPacket(packet, 1);
}

bool AudioGrabberCommander::callbackSetData(void *node, AudioFrame *frame)
{
    if (!frame)
        return false;
    if (frame->GetSize() == 0) {
        delete frame;
        return false;
    }
    frame->m_encoding = AudioFrame::ENC_PCM;
    static_cast<AudioGrabberCommander *>(node)->AddPacket(frame);
    return true;
}

// ---- lists and choices -----------------------------------------------------

void AudioGrabberCommander::loadSourceList()
{
    DebugLog("AudioGrabberCommander::loadSourceList enter");
    m_knownDevices.clear();
    AppendSystemAudioDevices(m_knownDevices);

    SettingDeviceAudioPresentCmd present;
    ExecuteThroughRoot(&present);
    if (present.m_audioPresent) {
        AudioDevice dv;
        dv.name = present.m_info.m_name + " Audio";
        dv.type = 102;
        dv.id = "102";
        dv.deviceName = present.m_info.m_id;
        m_knownDevices.push_back(dv);
    }

    std::vector<AudioDevice> cam, screen;
    for (const AudioDevice &d : m_knownDevices) {
        if (d.type == 101 || d.type == 102 || d.type == 110)
            cam.push_back(d);
        else if (d.type == 103)
            screen.push_back(d);
    }

    std::string camId = "-1", screenId;
    if (settings::HarvolySettings *s = GetSettings()) {
        auto global = s->GetGlobal();
        camId = global->Get(settings::gkey::AudioDeviceIDCam).toStdString();
        global->GetItemContent(screenId, settings::gkey::AudioDeviceIDScreen.name);
    }
    const int camIndex = getNumByID(cam, camId);
    const int screenIndex = getNumByID(screen, screenId);

    {
        MutexLocker g(m_deviceLock);
        m_camAudioIndex = camIndex;
        m_screenAudioIndex = screenIndex;
        m_camAudioList = std::move(cam);
        m_screenAudioList = std::move(screen);
    }
    DebugLog("AudioGrabberCommander::loadSourceList leave");
}

int AudioGrabberCommander::getNumByID(const std::vector<AudioDevice> &list, std::string id)
{
    if (id == "110")
        return getNumByType(list, 110);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return int(i);
    return list.empty() ? -1 : 0;
}

int AudioGrabberCommander::getNumByType(const std::vector<AudioDevice> &list, int type)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].type == type)
            return int(i);
    return list.empty() ? -1 : 0;
}

bool AudioGrabberCommander::isDevicesIdentical(AudioDevice audio, CaptureDeviceInfo video)
{
    if (audio.deviceName == video.m_id)
        return true;
    if (Contains(audio.name, video.m_name))
        return true;
    if (audio.name == "Unknown USB Audio Device" && video.m_model_id == "UVC Camera VendorID_1133 ProductID_2081")
        return true;
    return audio.name == "Built-in Microphone" && video.m_name == "Built-in iSight";
}

int AudioGrabberCommander::getNumByVideoDev(const std::vector<AudioDevice> &list, CaptureDeviceInfo video)
{
    int microphone = -1, line = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (isDevicesIdentical(list[i], video))
            return int(i);
        if (Contains(list[i].name, "Built-in Microphone"))
            microphone = int(i);
        if (Contains(list[i].name, "Built-in Line"))
            line = int(i);
    }
    if (microphone >= 0)
        return microphone;
    const std::string defaultName = GetDefaultAudioDevice();
    if (!defaultName.empty()) {
        for (size_t i = 0; i < list.size(); ++i) {
            DebugLog("DEV ID = %s, DEV PATH = %s, DEV NAME = %s, DEFAULT = %s", list[i].id, list[i].deviceName,
                     list[i].name, defaultName);
            if (list[i].name == defaultName)
                return int(i);
        }
    }
    if (line >= 0)
        return line;
    return list.empty() ? -1 : 0;
}

AudioDevice *AudioGrabberCommander::getDeviceByID(std::string id)
{
    for (AudioDevice &d : m_knownDevices)
        if (d.id == id)
            return &d;
    return nullptr;
}

bool AudioGrabberCommander::isDeviceExists(std::string id)
{
    if (!m_audioDevices)
        return false;
    for (const AudioCurDevice &c : m_audioDevices->CurrentDevices())
        if (c.deviceId == id)
            return true;
    return false;
}

// ---- the recorder set ------------------------------------------------------

void AudioGrabberCommander::DeleteRecorderSet()
{
    if (!m_audioDevices)
        return;
    if (m_audioDevices->Started()) {
        m_audioDevices->SetQuiet(true);
        m_audioDevices->Stop();
    }
    m_audioDevices->Destroy();
    m_audioDevices.reset();
}

void AudioGrabberCommander::NewRecorderSet()
{
    DeleteRecorderSet();
    m_audioDevices = std::make_unique<AudioRecorderMix>();
    m_audioDevices->Setparent(this);
}

int AudioGrabberCommander::GetMixerSourceId(int type)
{
    bool temporary = false;
    if (!m_audioDevices) {
        temporary = true;
        MutexLocker g(m_deviceLock);
        NewRecorderSet();
        int counter = 0;
        loadAudioDevices(counter, false);
    }
    for (const AudioCurDevice &c : m_audioDevices->CurrentDevices())
        if (c.deviceType == type)
            return c.sourceId;
    if (temporary)
        DeleteRecorderSet();
    return -1;
}

// ---- the stored record -----------------------------------------------------

void AudioGrabberCommander::saveAudioDevices()
{
    if (!m_audioDevices)
        return;
    settings::HarvolySettings *s = GetSettings();
    if (!s)
        return;
    auto global = s->GetGlobal();

    std::string camId, screenId;
    {
        MutexLocker g(m_deviceLock);
        if (m_camAudioIndex >= 0 && size_t(m_camAudioIndex) < m_camAudioList.size())
            camId = m_camAudioList[size_t(m_camAudioIndex)].id;
        if (m_screenAudioIndex >= 0 && size_t(m_screenAudioIndex) < m_screenAudioList.size())
            screenId = m_screenAudioList[size_t(m_screenAudioIndex)].id;
    }

    std::vector<AudioDeviceRec *> recorders;
    m_audioDevices->GetAudioDevicesList(recorders);
    std::string record(audio_blob::kHeaderSize, '\0');
    record.reserve(audio_blob::kHeaderSize + recorders.size() * (audio_blob::kEntryFixedSize + audio_blob::kMaxIdLength));
    int32_t count = 0;
    size_t total = 0;
    bool camDone = camId.empty(), screenDone = screenId.empty();
    for (AudioDeviceRec *rec : recorders) {
        // An entry without a recorder has no volume or source id to keep.
        if (!rec || !rec->recorder)
            continue;
        AudioDevicesBlobEntry entry;
        entry.mute = rec->recorder->GetMute();
        entry.mono = rec->recorder->GetMono();
        entry.sourceId = rec->recorder->SourceId();
        entry.volume = rec->recorder->GetVolume();
        entry.deviceId = rec->deviceId;
        total += audio_blob::AppendEntry(record, entry);
        ++count;
        if (!camDone && rec->deviceId == camId) {
            camDone = true;
            global->Set(settings::gkey::AudioVolCam, VolumeSetting(entry.volume));
            global->SetItemValue(settings::gkey::AudioMuteCam.name, settings::XmlValue(entry.mute));
        }
        if (!screenDone && rec->deviceId == screenId) {
            screenDone = true;
            global->Set(settings::gkey::AudioVolScreen, VolumeSetting(entry.volume));
            global->SetItemValue(settings::gkey::AudioMuteScreen.name, settings::XmlValue(entry.mute));
        }
    }
    audio_blob::WriteHeader(record, count, int32_t(total));
    std::string scrambled;
    Base64Encrypt(record, scrambled);
    global->SetItemContent(settings::gkey::audio_devices.name, scrambled);
}

void AudioGrabberCommander::loadAudioDevices(int &counter, bool volumeMode)
{
    std::string scrambled;
    if (settings::HarvolySettings *s = GetSettings())
        s->GetGlobal()->GetItemContent(scrambled, settings::gkey::audio_devices.name);
    if (scrambled.empty()) {
        DebugLog("AudioGrabberCommander::loadAudioDevices: audio-devices not found in config-file");
        return;
    }
    std::string record;
    Base64Decrypt(scrambled, record);

    int32_t count = 0, total = 0;
    switch (audio_blob::CheckHeader(record, count, total)) {
    case audio_blob::HeaderCheck::TooShort:
        DebugLog("AudioGrabberCommander::loadAudioDevices error minimum size (%d)", int(record.size()));
        return;
    case audio_blob::HeaderCheck::BadCount:
        DebugLog("AudioGrabberCommander::loadAudioDevices error count devices (%d)", count);
        return;
    case audio_blob::HeaderCheck::BadSize:
        DebugLog("AudioGrabberCommander::loadAudioDevices error size (%d)", int(record.size()));
        return;
    case audio_blob::HeaderCheck::Ok:
        break;
    }
    // The record is binary: shown escaped and bounded, never as a C string.
    DebugLog("AudioGrabberCommander::loadAudioDevices audio device string decrypted (%s)(%c)(%c)(%c)",
             audio_blob::Escaped(record), record[0], record[1], record[2]);

    size_t offset = audio_blob::kHeaderSize;
    for (int32_t i = 0; i < count; ++i) {
        AudioDevicesBlobEntry entry;
        if (!audio_blob::ReadEntry(record, offset, entry)) {
            DebugLog("AudioGrabberCommander::loadAudioDevices error device entry (%d)", int(i));
            return;
        }
        // The mixer has 32 channels; an input above them would be captured
        // and then dropped by the mixer.
        if (counter > 31) {
            DebugLog("AudioGrabberCommander::loadAudioDevices too many audio inputs (%d)", counter);
            return;
        }
        if (volumeMode) {
            SetVolAudioDeviceCmd set;
            set.m_deviceId = entry.deviceId;
            set.m_volume = entry.volume;
            set.m_mute = entry.mute;
            set.m_mono = entry.mono;
            set.m_sourceId = counter;
            set.m_save = false;
            ExecuteThroughRoot(&set);
        } else {
            CreateAudioDeviceCmd create(false, counter, entry.deviceId, entry.volume, entry.mute, entry.mono);
            ExecuteThroughRoot(&create);
        }
        ++counter;
    }
}

// ---- handlers ----------------------------------------------------------------

void AudioGrabberCommander::onCreateAudioDeviceCmd(CreateAudioDeviceCmd *cmd)
{
    if (!m_audioDevices)
        return;
    const AudioDevice *device = getDeviceByID(cmd->m_deviceId);
    if (!device)
        return;
    AudioRecorderBase *recorder =
        m_audioDevices->CreateAudioDevice(device, cmd->m_sourceId, cmd->m_volume, cmd->m_mute, cmd->m_mono);
    if (!recorder)
        return;
    int rate = 0, channels = 0;
    if (settings::HarvolySettings *s = GetSettings()) {
        m_audioDevices->SetMasterVolumeFlag(s->GetGlobal()->Get(settings::gkey::AudioMasterVolume));
        auto general = s->GetGeneralLevel();
        rate = int(general->GetItemValue("audio_samples_per_seconds").ToInt(0));
        channels = int(general->GetItemValue("audio_num_channels").ToInt(0));
    }
    const int sourceId = recorder->SourceId();
    auto disable = [&](const char *format) {
        DebugLog(format, sourceId, device->type, device->id, device->name);
        DisableAudioDeviceMixerCmd off(sourceId);
        ExecuteThroughRoot(&off);
        m_audioDevices->setCurAudioDeviceEnable(device->id, sourceId, false);
    };
    if (!recorder->Init()) {
        disable("AudioGrabberCommander: AUDIO NOT inited. (source_id = %i)(dev_type = %i)(dev_id = %s)(name = %s)");
        return;
    }
    if (!recorder->SetFormat(rate, SF_S16LE, channels)) {
        disable("AudioGrabberCommander: AUDIO SetFormat error. (source_id = %i)(dev_type = %i)(dev_id = %s)(name = "
                "%s)");
        return;
    }
    recorder->setCallback(this, &AudioGrabberCommander::callbackSetData);
    const auto now = std::chrono::duration<double, std::milli>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    recorder->SetAudioStartTime(static_cast<long long>(now * 10000.0));
    if (!cmd->m_startNow)
        return;
    if (recorder->Start())
        DebugLog("AudioGrabberCommander: AUDIO started. (source_id = %i)(dev_type = %i)(dev_id = %s)(name = %s)",
                 sourceId, device->type, device->id, device->name);
    else
        disable("AudioGrabberCommander: AUDIO NOT started. (source_id = %i)(dev_type = %i)(dev_id = %s)(name = %s)");
}

void AudioGrabberCommander::onDeleteAudioDeviceCmd(DeleteAudioDeviceCmd *cmd)
{
    if (!m_audioDevices)
        return;
    if (cmd->m_sourceId < 0)
        m_audioDevices->DeleteAudioDevice(cmd->m_deviceId);
    else
        m_audioDevices->DeleteAudioDeviceBySourceId(cmd->m_sourceId);
    if (cmd->m_save)
        saveAudioDevices();
}

void AudioGrabberCommander::onGetAllAudioDevicesCmd(GetAllAudioDevicesCmd *cmd)
{
    cmd->m_devices = m_knownDevices;
    if (m_audioDevices)
        m_audioDevices->CurrentDevicePointers(cmd->m_current);
}

void AudioGrabberCommander::onGetAudioDeviceListCmd(GetAudioDeviceListCmd *cmd)
{
    MutexLocker g(m_deviceLock);
    if (cmd->m_listKind == 1)
        cmd->m_devices = m_camAudioList;
    else if (cmd->m_listKind == 2)
        cmd->m_devices = m_screenAudioList;
}

void AudioGrabberCommander::onGetAudioDeviceInfCmd(GetAudioDeviceInfCmd *cmd)
{
    MutexLocker g(m_deviceLock);
    const std::vector<AudioDevice> *list = nullptr;
    int index = -1;
    if (cmd->m_listKind == 1) {
        list = &m_camAudioList;
        index = m_camAudioIndex;
    } else if (cmd->m_listKind == 2) {
        list = &m_screenAudioList;
        index = m_screenAudioIndex;
    }
    if (list && index >= 0 && size_t(index) < list->size()) {
        const AudioDevice &d = (*list)[size_t(index)];
        cmd->m_position = index;
        cmd->m_name = d.name;
        cmd->m_id = d.id;
        cmd->m_type = d.type;
        return;
    }
    cmd->m_position = -1;
    cmd->m_name = "none";
    cmd->m_id = "100";
    cmd->m_type = 100;
}

void AudioGrabberCommander::onSetVolAudioDeviceCmd(SetVolAudioDeviceCmd *cmd)
{
    if (!m_audioDevices)
        return;
    if (!cmd->m_deviceId.empty()) {
        m_audioDevices->SetVolumeByDeviceId(cmd->m_deviceId, cmd->m_volume, cmd->m_mute, cmd->m_mono);
        return;
    }
    m_audioDevices->SetVolumeBySourceId(cmd->m_sourceId, cmd->m_volume, cmd->m_applyMute, cmd->m_mute);
    if (cmd->m_save)
        saveAudioDevices();
}

void AudioGrabberCommander::onSaveAudioMixerDevicesCmd()
{
    saveAudioDevices();
}

void AudioGrabberCommander::onAudioRecordingCaptureManagerEnableCheckCmd(AudioRecordingCaptureManagerEnableCheckCmd *cmd)
{
    // Only the source id is answered; nothing reads a target.
    cmd->m_source_id = GetMixerSourceId(102);
}

void AudioGrabberCommander::onHideAudioMixerCmd()
{
    m_mixerShown = false;
}

void AudioGrabberCommander::onStopBroadcastFinishedCmd()
{
    if (m_devicesChanged) {
        m_devicesChanged = false;
        onAudioDevicesChangedCmd(nullptr);
    }
}

void AudioGrabberCommander::onSelectedDeviceChangedCmd(Command *)
{
    if (m_audioTest && m_mixerShown) {
        HideAudioMixerCmd hide;
        ExecuteThroughRoot(&hide);
    }
    loadSourceList();
    GetSettingDeviceInfoCmd info;
    ExecuteThroughRoot(&info);
    const CaptureDeviceInfo &video = info.m_info;

    MutexLocker g(m_deviceLock);
    NewRecorderSet();
    m_screenAudioIndex = getNumByType(m_screenAudioList, 103);
    const bool screenValid = m_screenAudioIndex >= 0 && size_t(m_screenAudioIndex) < m_screenAudioList.size();
    if (!video.m_id.empty()) {
        m_camAudioIndex = getNumByVideoDev(m_camAudioList, video);
        if (m_camAudioIndex >= 0 && size_t(m_camAudioIndex) < m_camAudioList.size()) {
            const std::string id = m_camAudioList[size_t(m_camAudioIndex)].id;
            if (!isDeviceExists(id)) {
                CreateAudioDeviceCmd create(false, 0, id, 1.0, false, false);
                ExecuteThroughRoot(&create);
            }
        }
        if (screenValid) {
            const std::string id = m_screenAudioList[size_t(m_screenAudioIndex)].id;
            if (!isDeviceExists(id)) {
                CreateAudioDeviceCmd create(false, 1, id, 1.0, false, false);
                ExecuteThroughRoot(&create);
            }
        }
    } else if (screenValid) {
        CreateAudioDeviceCmd create(false, 0, m_screenAudioList[size_t(m_screenAudioIndex)].id, 1.0, false, false);
        ExecuteThroughRoot(&create);
    }
    int counter = 0;
    loadAudioDevices(counter, true);
    saveAudioDevices();
    DeleteRecorderSet();
}

void AudioGrabberCommander::onAudioDevicesChangedCmd(AudioDevicesChangedCmd *cmd)
{
    if (cmd && m_started && !m_audioTest) {
        // Live: keep the broadcast's inputs; the full re-scan waits for its end.
        if (cmd->m_connected) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kDeviceSettleMs));
            if (m_audioDevices)
                m_audioDevices->RestartDevices();
        }
        m_devicesChanged = true;
        return;
    }
    const size_t before = m_knownDevices.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(kDeviceSettleMs));
    onSelectedDeviceChangedCmd(nullptr);
    if (cmd && cmd->m_connected && m_knownDevices.size() == before) {
        int attempts = 10;
        if (settings::HarvolySettings *s = GetSettings())
            attempts = s->GetGlobal()->Get(settings::gkey::audio_connect_time_wait);
        if (cmd->m_attempt < attempts)
            PostCommandToMainThread(new AudioDevicesChangedCmd(true, cmd->m_attempt + 1));
    }
    DebugLog("Audio devices changed: %d to %d", int(before), int(m_knownDevices.size()));
}
