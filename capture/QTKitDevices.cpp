/*
 * Lists the system capture devices as DeviceNameInfo records, opens and closes CaptureDeviceObject
 * instances handed out as untyped pointers, and keeps the registry qlobalDeviceController of open
 * devices keyed by "Video|" or "Audio|" plus the input name. Opening builds a record first. That
 * record takes the session of an already registered camera when the sound input is muxed or
 * Matrox-named. The device opens on that session, and the record enters the registry only if the
 * open succeeds. Closing rebuilds the key from the device object and removes the entry after the
 * object is freed. The list and link functions all walk PlatformList, which flags devices that
 * also appear among the muxed ones.
 */
#include "capture/QTKitDevices.h"

#include "platform/CaptureDeviceSource.h"
#include "platform/V4L2ControlsDialog.h"

#include "Control/DebugLog.h"

#include <QDebug>
#include <set>

GlobalDeviceController qlobalDeviceController;

namespace {

bool Contains(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

struct ListedDevice
{
    PlatformCaptureDevice device;
    bool muxed = false;
};

// Cameras then muxed devices (video), or sound inputs then muxed devices: a
// muxed device is in both lists.
std::vector<ListedDevice> PlatformList(CaptureDeviceSource &source, DeviceType type)
{
    std::vector<ListedDevice> out;
    const auto muxed = source.Devices(PlatformMediaType::Muxed);
    std::set<std::string> muxedIds;
    for (const auto &m : muxed)
        muxedIds.insert(m.uniqueId);
    for (const auto &d : source.Devices(type == DEVICE_VIDEO ? PlatformMediaType::Video : PlatformMediaType::Sound))
        out.push_back({d, muxedIds.count(d.uniqueId) > 0});
    for (const auto &m : muxed)
        out.push_back({m, true});
    return out;
}

// The platform device of a sound record: first by the record's display name.
const ListedDevice *SoundDeviceOf(const std::vector<ListedDevice> &sound, const DeviceNameInfo &info)
{
    // The match is exact and case-sensitive, and the first hit wins, so among duplicate names the
    // earliest listed is used.
    const std::string wanted = info.DisplayName();
    for (const auto &d : sound)
        if (d.device.displayName == wanted)
            return &d;
    return nullptr;
}

// Every pointer from OpenQTKitDevice is a released CaptureDeviceObject, so this cast undoes that.
CaptureDeviceObject *Object(void *device) { return static_cast<CaptureDeviceObject *>(device); }

} // namespace

std::unique_ptr<QTKitDeviceGlobal2> GlobalDeviceController::getGlobalDeviceForName_(const DeviceNameInfo &info,
                                                                                    DeviceType type)
{
    auto record = std::make_unique<QTKitDeviceGlobal2>();
    const auto &input = info.ActiveInput();
    if (type == DEVICE_VIDEO) {
        record->m_key = "Video|" + input.m_devName;
        // The camera's record names the key its sound half will get when opened, so that later
        // sound open can find this entry and share its session.
        record->m_linkedKey = GetLinkedDeviceID(info);
    } else {
        record->m_key = "Audio|" + input.m_devName;
        const auto sound = PlatformList(*SystemCaptureDevices(), DEVICE_AUDIO);
        const ListedDevice *platform = SoundDeviceOf(sound, info);
        // Only muxed or Matrox-named sound inputs look for a camera to share with. Example: camera
        // "DV" is registered as "Video|DV" with linked key "Audio|DV". Opening sound input "DV"
        // builds key "Audio|DV", matches that entry and takes its session. The loop does not
        // break, so the last match in key order wins.
        if ((platform && platform->muxed) || Contains(input.m_devName, "Matrox")) {
            // The lock covers only the map walk; the platform lists above are read without it.
            std::lock_guard<std::mutex> g(m_lock);
            for (const auto &[key, entry] : m_devices) {
                if (entry->m_linkedKey != record->m_key)
                    continue;
                record->m_session = entry->m_session;
                qDebug("---# QtKit: audio source '%s' has linked video '%s'",
                       (platform ? platform->device.displayName : input.m_devName).c_str(), entry->m_group.c_str());
            }
        }
    }
    // A camera, or a sound input with no matching camera, gets a session of its own.
    if (!record->m_session)
        record->m_session = std::make_shared<CaptureSession>();
    record->m_group = input.m_devGroup;
    return record;
}

void GlobalDeviceController::addDev(std::unique_ptr<QTKitDeviceGlobal2> record)
{
    const std::string key = record->m_key;
    addMediaDevice(key, std::move(record));
}

void GlobalDeviceController::addMediaDevice(const std::string &key, std::unique_ptr<QTKitDeviceGlobal2> record)
{
    std::lock_guard<std::mutex> g(m_lock);
    // After a second open under the same key, both devices map to one entry: the first close
    // removes it and the second close logs the not-found error.
    m_devices.emplace(key, std::move(record)); // keeps an entry already there
}

void GlobalDeviceController::delMediaDevice(const std::string &key)
{
    std::lock_guard<std::mutex> g(m_lock);
    const auto it = m_devices.find(key);
    // An unknown key, such as a second close of the same name, is logged and leaves the map
    // unchanged.
    if (it == m_devices.end()) {
        DebugLog("QtDevice: **ERROR** GlobalDeviceController::delMediaDevice it=0x%x", 0);
        return;
    }
    m_devices.erase(it);
}

std::shared_ptr<CaptureSession> GlobalDeviceController::getSession(const std::string &key) const
{
    std::lock_guard<std::mutex> g(m_lock);
    const auto it = m_devices.find(key);
    return it == m_devices.end() ? nullptr : it->second->m_session;
}

std::vector<std::string> GlobalDeviceController::Keys() const
{
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<std::string> keys;
    for (const auto &e : m_devices)
        keys.push_back(e.first);
    return keys;
}

void GlobalDeviceController::Clear()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_devices.clear();
}

std::vector<DeviceNameInfo> GetQTKitDeviceList(DeviceType type)
{
    DebugLog("-------# device list");
    std::vector<DeviceNameInfo> result;
    std::map<std::string, DeviceNameInfo> matrox; // by base name, byte order
    for (const ListedDevice &d : PlatformList(*SystemCaptureDevices(), type)) {
        std::string name = d.device.displayName;
        // A device without a model id still gets a class and is kept; only an empty name drops it
        // at the check below.
        std::string cls = d.device.modelId.empty() ? "my_empty" : d.device.modelId;
        // Muxed video devices are listed with class "DV Video" whatever their model.
        if (type == DEVICE_VIDEO && d.muxed)
            cls = "DV Video";
        DebugLog("QTKIT DevClass = \"%s\", DevName = \"%s\", DevID = \"%s\"", cls, name, d.device.uniqueId);

        // Capture cards are listed by their own back-end.
        const bool card = Contains(cls, "Blackmagic") || Contains(cls, "Decklink") || Contains(cls, "DeckLink")
                          || Contains(name, "Blackmagic") || Contains(name, "Decklink") || Contains(name, "DeckLink");
        if (card && !Contains(name, "Blackmagic Web Presenter"))
            continue;
        if (cls.empty() || name.empty())
            continue;

        // The name up to " - ", or the whole name when absent: "Matrox MXO2 - HDMI" gives "Matrox
        // MXO2".
        const std::string base = name.substr(0, name.find(" - "));
        // All inputs of one MXO2 box become one record named by the base: the first one seen
        // creates it and later ones are added as inputs.
        if (type == DEVICE_VIDEO && Contains(base, "Matrox") && Contains(base, "MXO2")) {
            const auto it = matrox.find(base);
            if (it == matrox.end()) {
                DeviceNameInfo box(cls, name, base);
                box.m_name = base;
                matrox.emplace(base, box);
            } else {
                it->second.m_inputs.push_back(DeviceNameInfo::DevInputInfo{cls, name, base});
            }
            continue;
        }

        std::string suffix;
        const size_t p = name.find('#');
        // A "#" in first place leaves nothing before the tail: the name is
        // kept whole rather than cut before its start.
        if (p != std::string::npos && p > 0) {
            // "USB Camera #2" has "#" at 11, so the suffix is " #2" and the name "USB Camera"; the
            // cut starts one character early to take the space.
            suffix = name.substr(p - 1);
            name = name.substr(0, p - 1);
        }
        DeviceNameInfo record(cls, name, "");
        record.m_nameSuffix = suffix;
        result.push_back(record);
    }
    // The grouped boxes come after all single devices, in byte order of their base names.
    for (auto &entry : matrox)
        result.push_back(entry.second);
    return result;
}

void *OpenQTKitDevice(const DeviceNameInfo &info, DeviceType type, void *userData, DeviceVideoCallback video,
                      DeviceAudioCallback audio, DeviceClockCallback clock, DeviceErrorCallback)
{
    DebugLog("OpenQTKitDevice: start");
    // The record is built before the open so the device opens on the session it may share with its
    // other half.
    auto record = qlobalDeviceController.getGlobalDeviceForName_(info, type);
    std::unique_ptr<CaptureDeviceObject> device = MakeCaptureDeviceObject(type);
    const auto &input = info.ActiveInput();
    // A camera opens from the whole record; a sound input opens by its active input's name and
    // class.
    const bool opened = type == DEVICE_VIDEO
                            ? device->openDeviceOfInfo(info, video, clock, userData, record->m_session)
                            : device->openDeviceOfName(input.m_devName, input.m_devClass, audio, clock, userData,
                                                       record->m_session);
    // On failure the object is closed and freed by its unique_ptr, and the record is dropped, so
    // the registry is unchanged.
    if (!opened) {
        device->close();
        return nullptr;
    }
    qlobalDeviceController.addDev(std::move(record));
    // The caller now owns the object and frees it only through CloseQTKitDevice.
    return device.release();
}

void CloseQTKitDevice(void *device)
{
    if (!device) {
        DebugLog("QtDevice: **ERROR** CloseQTKitDevice: dev is 0");
        return;
    }
    CaptureDeviceObject *object = Object(device);
    // The key is read before delete, since the object cannot be used afterwards.
    const std::string key = (object->isVideo() ? "Video|" : "Audio|") + object->detDevId();
    object->close();
    delete object;
    qlobalDeviceController.delMediaDevice(key);
}

int StartQTKitDeviceGrabbing(void *device)
{
    DebugLog("qtDevice: StartQTKitDeviceGrabbing");
    if (device)
        Object(device)->start();
    // Returns 0 whether or not a device was given.
    return 0;
}

void StopQTKitDeviceGrabbing(void *device)
{
    if (device)
        Object(device)->stop();
}

bool IsQTKitDeviceValid(void *device, DeviceType) { return device && Object(device)->isValidDevice(); }
bool IsQTKitDeviceMatrox(void *device, DeviceType) { return device && Object(device)->isMatrox(); }
bool IsQTKitDeviceMuxed(void *device, DeviceType) { return device && Object(device)->isMuxed(); }
// A null device gives session id 0.
int GetSessionIDForQTKitDevice(void *device, DeviceType) { return device ? Object(device)->getSessionID() : 0; }

void GetQTKitDeviceError(void *, int &, std::string &) {}

void GetAudioDeviceParamsQuickTime(const DeviceNameInfo &, int &a, int &b, int &c) { a = b = c = 0; }

std::string GetDefaultAudioDevice() { return SystemCaptureDevices()->DefaultSoundInputName(); }

bool ShowConfigurationPanelQuickTime(const DeviceNameInfo &info, DeviceType type)
{
    if (type != DEVICE_VIDEO) {
        // Sound inputs have no settings of their own here; the mixer sets
        // their volume.
        DebugLog("QtDevice: no settings dialog for sound input '%s'", info.DisplayName());
        return false;
    }
    auto source = SystemCaptureDevices();
    // The full name, tail included, so "USB Camera #2" finds its own node.
    const std::string wanted = info.m_name.empty() ? info.ActiveInput().m_devName + info.m_nameSuffix : info.m_name;
    std::string chosen, chosenName, firstNode, firstName;
    bool named = false;
    // The first exact name match wins; until then the first camera that has a node is remembered
    // as a fallback.
    for (const auto &d : source->Devices(PlatformMediaType::Video)) {
        const std::string node = source->VideoNodeOf(d);
        if (d.displayName == wanted) {
            // The camera itself, even with nothing to set on it: another
            // camera's settings would change the wrong device.
            named = true;
            chosen = node;
            chosenName = d.displayName;
            break;
        }
        if (firstNode.empty() && !node.empty()) {
            firstNode = node;
            firstName = d.displayName;
        }
    }
    // With no exact match the first camera with a node is used; with none at all the node is empty
    // and the title is the wanted name.
    if (!named) {
        chosen = firstNode;
        chosenName = firstNode.empty() ? wanted : firstName;
    }
    return ShowV4L2ControlsDialog(chosen, QString::fromUtf8(chosenName.c_str()));
}

std::string GetLinkedDeviceID(const DeviceNameInfo &info)
{
    auto source = SystemCaptureDevices();
    const auto video = PlatformList(*source, DEVICE_VIDEO);
    const auto sound = PlatformList(*source, DEVICE_AUDIO);
    const std::string &name = info.ActiveInput().m_devName;
    // Only the camera named as the active input is examined. Each sound entry is tested in list
    // order, the muxed test before the Matrox one.
    for (const auto &v : video) {
        if (v.device.displayName != name)
            continue;
        for (const auto &a : sound) {
            // The key uses the camera's own name, which is the key its sound half gets when opened
            // under the same name.
            if (v.muxed && a.muxed && a.device.uniqueId == v.device.uniqueId)
                return "Audio|" + v.device.displayName;
            if (Contains(v.device.displayName, "Matrox") && Contains(a.device.displayName, "Matrox"))
                return "Audio|" + a.device.displayName;
        }
    }
    return {};
}

std::string GetLinkedDeviceUID(const CaptureDeviceInfo &info)
{
    auto source = SystemCaptureDevices();
    const auto video = PlatformList(*source, DEVICE_VIDEO);
    const auto sound = PlatformList(*source, DEVICE_AUDIO);
    for (const auto &v : video) {
        if (v.device.displayName != info.m_name)
            continue;
        // The sound and picture halves share this unique id, so either side's id is the answer.
        for (const auto &a : sound)
            if (a.muxed && v.muxed && a.device.uniqueId == v.device.uniqueId)
                return a.device.uniqueId;
    }
    return {};
}
