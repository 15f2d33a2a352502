#pragma once
// CCaptureDevEnumerator: the current list of capture cards for the capture
// manager: the DeckLink devices (the list its base keeps from the device
// library's notices) first, then the H.264 recorders, each list copied under
// its own lock (never both held). The appended pointers share ownership, so
// an unplugged device lives on while a caller holds it.
//
// The recorders come from the list app/ installed (RecorderList.h), made
// here at construction and dropped with this enumerator; AddDeckLinkDevice /
// AddRecorder let tests place cards of their own.

#include "capture/CaptureDevBase.h"
#include "capture/MMediaDeviceEnumerator.h"
#include "capture/RecorderList.h"

#include <memory>
#include <mutex>
#include <vector>

class CCaptureDevEnumerator : public MMediaDeviceEnumerator
{
public:
    using DeviceList = std::vector<std::shared_ptr<CaptureDevBase>>;

    CCaptureDevEnumerator();
    ~CCaptureDevEnumerator();

    // Appends every capture card behind what devices already holds.
    void AppendDevices(DeviceList &devices);

    // Any thread.
    void AddDeckLinkDevice(std::shared_ptr<CaptureDevBase> device);
    void AddRecorder(std::shared_ptr<CaptureDevBase> device);
    void RemoveDevice(const CaptureDevBase *device);

private:
    std::mutex m_recorder_mutex;
    DeviceList m_recorders; // guarded by m_recorder_mutex
    std::unique_ptr<RecorderList> m_recorderList; // set once, at construction
};
