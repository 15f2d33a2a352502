/*
 * Watches the system capture devices and reports which video and sound devices came or went.
 * DeviceConnectionsController keeps video and sound lists from a CaptureDeviceSource, with the
 * muxed devices in both, and on each notice from the source it rebuilds them and calls its
 * connected or disconnected callback with its user data. GlobalDeviceControllerContainer owns one
 * controller and gets those callbacks through DeviceConnectedCallback and
 * DeviceDisconnectedCallback. It diffs fresh QTKit lists against its kept ones and passes the
 * added or removed records to the handlers set by StartControlling. One container lives in
 * g_pMacDevGlobal between InitMacDevices and CleanupMacDevices.
 */
#include "capture/MacDevices.h"

#include "capture/QTKitDevices.h"

#include "Control/DebugLog.h"

#include <QString>
#include <algorithm>

// Set only by InitMacDevices and cleared by CleanupMacDevices; each function below that reaches
// the container checks it for null first.
GlobalDeviceControllerContainer *g_pMacDevGlobal = nullptr;

namespace {

// a is taken by value, so the result is a copy of a followed by b; refresh puts the muxed devices
// after the plain ones this way.
std::vector<PlatformCaptureDevice> Concat(std::vector<PlatformCaptureDevice> a, const std::vector<PlatformCaptureDevice> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Cuts at the first '#' and also drops the character before it, e.g. "Cam #2" gives "Cam"; a
// string with no '#', or one starting with '#', comes back whole.
std::string CutBeforeMark(const std::string &s)
{
    const size_t p = s.find('#');
    return p == std::string::npos || p == 0 ? s : s.substr(0, p - 1);
}

// The records of `from` that have no same device in `in`.
std::vector<DeviceNameInfo> Missing(const std::vector<DeviceNameInfo> &from, const std::vector<DeviceNameInfo> &in)
{
    std::vector<DeviceNameInfo> out;
    for (const auto &o : from) {
        bool found = false;
        for (const auto &n : in)
            if ((found = n.SameDevice(o)))
                break;
        if (!found)
            out.push_back(o);
    }
    return out;
}

} // namespace

// --- DeviceConnectionsController ---

DeviceConnectionsController::DeviceConnectionsController(std::shared_ptr<CaptureDeviceSource> source, void *userData)
    : m_source(std::move(source))
{
    // The lists are filled here, before any notice matters: Notice returns early until
    // startControlling sets m_controlling.
    std::lock_guard<std::mutex> g(m_lock);
    refresh();
    // Into the log, not onto the console: the console keeps warnings and errors.
    for (const auto &d : m_videoDevices)
        DebugLog("---- video list %s, %s, %s, %lx", d.uniqueId, d.modelId, d.displayName,
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&d)));
    for (const auto &d : m_audioDevices)
        DebugLog("---- audio list %s, %s, %s", d.uniqueId, d.modelId, d.displayName);
    // The muxed list is read once more only for the log; refresh has already merged it into both
    // lists.
    for (const auto &d : m_source->Devices(PlatformMediaType::Muxed))
        DebugLog("---- muxed list %s, %s, %s", d.uniqueId, d.modelId, d.displayName);
    m_data = userData;
}

// Safe to reach after an explicit stopControlling, since the m_controlling test makes a second
// stop return early.
DeviceConnectionsController::~DeviceConnectionsController() { stopControlling(); }

void DeviceConnectionsController::setConnectedCallback(Callback fn)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_connectedCallback = fn;
}

void DeviceConnectionsController::setDisconnectedCallback(Callback fn)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_disconnectedCallback = fn;
}

void DeviceConnectionsController::startControlling()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_controlling = true;
    }
    // Called after m_lock is released, since each notice enters Notice, which takes m_lock.
    m_source->StartNotices([this](bool connected) { Notice(connected); });
}

void DeviceConnectionsController::stopControlling()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_controlling)
            return;
        m_controlling = false;
    }
    // Without m_lock: a notice in flight may be waiting for it, and the
    // source waits for that notice to end.
    m_source->StopNotices();
}

void DeviceConnectionsController::Notice(bool connected)
{
    // The refresh and the callback both run under m_lock, so a callback must not call this
    // controller's locking methods such as getVideoDeviceId: std::mutex is not recursive.
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_controlling)
        return;
    refresh();
    // A null callback is skipped; both callbacks receive the user data given at construction.
    if (Callback fn = connected ? m_connectedCallback : m_disconnectedCallback)
        fn(m_data);
}

void DeviceConnectionsController::deviceConnected() { Notice(true); }

void DeviceConnectionsController::deviceDisconected() { Notice(false); }

void DeviceConnectionsController::refresh()
{
    // Caller holds m_lock.
    const auto muxed = m_source->Devices(PlatformMediaType::Muxed);
    m_videoDevices = Concat(m_source->Devices(PlatformMediaType::Video), muxed);
    m_audioDevices = Concat(m_source->Devices(PlatformMediaType::Sound), muxed);
}

std::string DeviceConnectionsController::getAudioDeviceId(const std::string &displayName)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Only the first audio device whose name matches case-insensitively is tried; if none of its
    // texts contains a video device's display name, the result is empty even when a later audio
    // device would match.
    const QString wanted = QString::fromUtf8(displayName.c_str());
    for (const auto &a : m_audioDevices) {
        if (QString::fromUtf8(a.displayName.c_str()).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        // E.g. an audio device whose model id contains "DV Cam" maps to the video device shown as
        // "DV Cam"; empty display names are skipped, since an empty string is found in any text.
        for (const std::string &text : {a.modelId, a.uniqueId, a.displayName})
            for (const auto &v : m_videoDevices)
                if (!v.displayName.empty() && text.find(v.displayName) != std::string::npos)
                    return v.modelId;
        return {};
    }
    return {};
}

std::string DeviceConnectionsController::getVideoDeviceIdForAudioDevice(const std::string &text)
{
    std::lock_guard<std::mutex> g(m_lock);
    // The first video device whose non-empty display name occurs in text gives the model id.
    for (const auto &v : m_videoDevices)
        if (!v.displayName.empty() && text.find(v.displayName) != std::string::npos)
            return v.modelId;
    return {};
}

std::string DeviceConnectionsController::getVideoDeviceId(const std::string &name)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Both sides are cut before '#' and the first video device whose cut name contains the wanted
    // one wins, so "Cam #1" matches a device shown as "Cam #2", as both cut to "Cam".
    const std::string wanted = CutBeforeMark(name);
    for (const auto &v : m_videoDevices)
        if (CutBeforeMark(v.displayName).find(wanted) != std::string::npos)
            return v.modelId;
    return {};
}

// --- GlobalDeviceControllerContainer ---

GlobalDeviceControllerContainer::GlobalDeviceControllerContainer()
{
    // this is the user data the controller hands to the two callbacks, which cast it back.
    m_controller = std::make_unique<DeviceConnectionsController>(SystemCaptureDevices(), this);
    // The kept lists are taken before the controller starts its notices, so the first notice diffs
    // against them.
    m_videoList = _GetQuickTimeVideoDeviceList();
    m_audioList = _GetQuickTimeAudioDeviceList();
    m_controller->setConnectedCallback(DeviceConnectedCallback);
    m_controller->setDisconnectedCallback(DeviceDisconnectedCallback);
    m_controller->startControlling();
}

GlobalDeviceControllerContainer::~GlobalDeviceControllerContainer()
{
    {
        // Handlers are cleared first so a notice in flight reports to no one; stopControlling runs
        // outside m_lock because such a notice holds the controller's lock and waits for this one
        // in DeviceConnected or DeviceDisconnected.
        std::lock_guard<std::mutex> g(m_lock);
        m_onConnected = m_onDisconnected = nullptr;
    }
    m_controller->stopControlling();
    m_controller.reset();
}

void GlobalDeviceControllerContainer::DeviceDisconnected()
{
    DebugLog("GlobalDeviceControllerContainer::DeviceDisconnected");
    // Listing, diff and handler call all run under m_lock, so a handler must not call VideoList,
    // AudioList or the other locking members.
    std::lock_guard<std::mutex> g(m_lock);
    const auto freshVideo = _GetQuickTimeVideoDeviceList();
    const auto freshAudio = _GetQuickTimeAudioDeviceList();

    std::vector<DeviceNameInfo> removedVideo;
    for (const auto &o : m_videoList) {
        DebugLog("--- oldlist video device %s", o.DisplayName());
        bool found = false;
        for (const auto &n : freshVideo) {
            DebugLog("--- newlist video device %s", n.DisplayName());
            // A fresh "HDV-VCR" stands for a kept "DV-VCR" (the same camera
            // switched mode).
            if (n.SameDevice(o) || (n.DisplayName() == "HDV-VCR" && o.DisplayName() == "DV-VCR")) {
                found = true;
                break;
            }
        }
        if (!found) {
            removedVideo.push_back(o);
            DebugLog("--- disconnect video device %s", o.DisplayName());
        }
    }
    // Sound devices get no DV-VCR exception here; Missing compares them by SameDevice alone.
    const auto removedAudio = Missing(m_audioList, freshAudio);
    m_videoList = freshVideo;
    m_audioList = freshAudio;
    // Called even when nothing was removed, then with two empty lists.
    if (m_onDisconnected)
        m_onDisconnected(removedVideo, removedAudio);
}

void GlobalDeviceControllerContainer::DeviceConnected()
{
    std::lock_guard<std::mutex> g(m_lock);
    const auto freshVideo = _GetQuickTimeVideoDeviceList();
    const auto freshAudio = _GetQuickTimeAudioDeviceList();
    // Added records are fresh ones with no same device among the kept ones; m_onConnected gets
    // them even when both lists are empty.
    const auto addedVideo = Missing(freshVideo, m_videoList);
    const auto addedAudio = Missing(freshAudio, m_audioList);
    // A device may leave between a connection notice and its listing (the
    // server sends a change and then the removal): the removal's own notice
    // would then find nothing gone, so it is reported here.
    // A fresh "HDV-VCR" stands for a kept "DV-VCR" (the same camera
    // switched mode): not gone.
    const auto gone = [](const std::vector<DeviceNameInfo> &kept, const std::vector<DeviceNameInfo> &fresh) {
        auto out = Missing(kept, fresh);
        // One fresh "HDV-VCR" anywhere spares every kept "DV-VCR"; unlike DeviceDisconnected, the
        // rule covers the sound list too.
        const bool hdv = std::any_of(fresh.begin(), fresh.end(),
                                     [](const DeviceNameInfo &n) { return n.DisplayName() == "HDV-VCR"; });
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [hdv](const DeviceNameInfo &o) { return hdv && o.DisplayName() == "DV-VCR"; }),
                  out.end());
        return out;
    };
    const auto removedVideo = gone(m_videoList, freshVideo);
    const auto removedAudio = gone(m_audioList, freshAudio);
    m_videoList = freshVideo;
    m_audioList = freshAudio;
    if (m_onConnected)
        m_onConnected(addedVideo, addedAudio);
    // The removal is reported only when something is gone, after the connection and still under
    // m_lock.
    if ((!removedVideo.empty() || !removedAudio.empty()) && m_onDisconnected) {
        DebugLog("GlobalDeviceControllerContainer::DeviceConnected: devices gone since the last list");
        m_onDisconnected(removedVideo, removedAudio);
    }
}

void GlobalDeviceControllerContainer::StartControlling(DeviceListChangeFn connected, DeviceListChangeFn disconnected)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Either handler may be null; DeviceConnected and DeviceDisconnected skip a null one.
    m_onConnected = connected;
    m_onDisconnected = disconnected;
}

void GlobalDeviceControllerContainer::StopControlling()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_onConnected = m_onDisconnected = nullptr;
}

void GlobalDeviceControllerContainer::SetStandardOutputAudioDeviceID(int id)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_standardOutputAudioDeviceID = id;
}

int GlobalDeviceControllerContainer::GetStandardOutputAudioDeviceID()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_standardOutputAudioDeviceID;
}

std::vector<DeviceNameInfo> GlobalDeviceControllerContainer::_GetQuickTimeDeviceList(DeviceType type)
{
    // Every list getter reads the system afresh; only VideoList and AudioList return the kept
    // copies.
    return GetQTKitDeviceList(type);
}

std::vector<DeviceNameInfo> GlobalDeviceControllerContainer::_GetQuickTimeVideoDeviceList()
{
    return _GetQuickTimeDeviceList(DEVICE_VIDEO);
}

std::vector<DeviceNameInfo> GlobalDeviceControllerContainer::_GetQuickTimeAudioDeviceList()
{
    return _GetQuickTimeDeviceList(DEVICE_AUDIO);
}

std::vector<DeviceNameInfo> GlobalDeviceControllerContainer::VideoList()
{
    std::lock_guard<std::mutex> g(m_lock);
    // Returned by value under m_lock, so the caller's copy stays valid while a notice replaces the
    // kept list.
    return m_videoList;
}

std::vector<DeviceNameInfo> GlobalDeviceControllerContainer::AudioList()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_audioList;
}

// --- free functions ---

void InitMacDevices()
{
    // A second call keeps the one container (its watcher thread included).
    if (!g_pMacDevGlobal)
        g_pMacDevGlobal = new GlobalDeviceControllerContainer;
}

// The delete runs the destructor, which clears the handlers and stops the controller's notices.
void CleanupMacDevices()
{
    GlobalDeviceControllerContainer *container = g_pMacDevGlobal;
    // Cleared first, so that no entry point reaches a destroyed container.
    g_pMacDevGlobal = nullptr;
    delete container;
}

void StartDeviceConnectionsControllingQTKit(DeviceListChangeFn connected, DeviceListChangeFn disconnected)
{
    if (g_pMacDevGlobal)
        g_pMacDevGlobal->StartControlling(connected, disconnected);
}

void StopDeviceConnectionsControllingQTKit()
{
    if (g_pMacDevGlobal)
        g_pMacDevGlobal->StopControlling();
}

// Always -1: no system output device id is read here.
int GetStandardOutputAudioDeviceID() { return -1; }

int GetAudioDeviceId(const std::string &name, bool input)
{
    // Output names always give -1.
    if (!input)
        return -1;
    // Only the plain sound list is searched, not the muxed devices; the result is a position in
    // that list and needs an exact, case-sensitive name.
    const auto sound = SystemCaptureDevices()->Devices(PlatformMediaType::Sound);
    int found = -1;
    for (size_t i = 0; i < sound.size(); ++i)
        if (sound[i].displayName == name)
            found = int(i); // the last one wins
    return found;
}

bool InstallAudioOutputFilterQTKit()
{
    DebugLog("InstallAudioOutputFilter: desktop audio is read from a monitor source, the system output is not switched");
    if (!g_pMacDevGlobal)
        return false;
    // The free GetStandardOutputAudioDeviceID is called here, so the stored id is always -1; every
    // path returns false, and the two lookups only decide how early.
    g_pMacDevGlobal->SetStandardOutputAudioDeviceID(GetStandardOutputAudioDeviceID());
    if (GetAudioDeviceId("WrenmarkAudioredirector", true) == -1)
        return false;
    if (GetAudioDeviceId("TolvaneDesktopAudioCapture", true) == -1)
        return false;
    // No output to switch to: the drivers' names are never outputs here.
    return false;
}

unsigned char UninstallAudioOutputFilterQTKit()
{
    DebugLog("UninstallAudioOutputFilter: the system output was not switched, nothing to restore");
    // Stores the same -1 that InstallAudioOutputFilterQTKit stores; the return is always 0.
    if (g_pMacDevGlobal)
        g_pMacDevGlobal->SetStandardOutputAudioDeviceID(-1);
    return 0;
}

void DeviceConnectedCallback(void *container)
{
    // container is the pointer the container passed as user data to its controller; this runs on
    // the notice's thread under the controller's lock.
    static_cast<GlobalDeviceControllerContainer *>(container)->DeviceConnected();
}

void DeviceDisconnectedCallback(void *container)
{
    static_cast<GlobalDeviceControllerContainer *>(container)->DeviceDisconnected();
}
