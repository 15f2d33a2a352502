#pragma once
// CCaptureDevEnumerator: the current list of capture cards for the capture
// manager: the DeckLink devices first, then the H.264 recorders, each list
// copied under its own lock (never both held). The appended pointers share
// ownership, so an unplugged device lives on while a caller holds it.
//
// The discovery that fills the two lists comes with the DeckLink device
// library's capture devices and the recorder discovery; until then both
// lists stay empty. AddDeckLinkDevice / AddRecorder are the entries those
// observers (and tests) use.

#include "capture/CaptureDevBase.h"

#include <memory>
#include <mutex>
#include <vector>

class CCaptureDevEnumerator
{
public:
    using DeviceList = std::vector<std::shared_ptr<CaptureDevBase>>;

    // Appends every capture card behind what devices already holds.
    void AppendDevices(DeviceList &devices);

    // The discovery observers' side; any thread.
    void AddDeckLinkDevice(std::shared_ptr<CaptureDevBase> device);
    void AddRecorder(std::shared_ptr<CaptureDevBase> device);
    void RemoveDevice(const CaptureDevBase *device);

private:
    std::mutex m_decklink_mutex;
    DeviceList m_decklink_devices; // guarded by m_decklink_mutex, in arrival order
    std::mutex m_recorder_mutex;
    DeviceList m_recorders;        // guarded by m_recorder_mutex
};
