/*
 * Collects every capture device into one list of shared pointers and lets devices be added or
 * removed from any thread. Two vectors, each behind its own mutex, are copied in turn, and then
 * the recorder list appends its own entries. The locks are taken one after the other and released
 * in between, so no path holds both at once.
 */
#include "capture/CCaptureDevEnumerator.h"

#include <algorithm>

CCaptureDevEnumerator::CCaptureDevEnumerator() : m_recorderList(MakeRecorderList())
{
}

CCaptureDevEnumerator::~CCaptureDevEnumerator() = default;

void CCaptureDevEnumerator::AppendDevices(DeviceList &devices)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        devices.insert(devices.end(), m_devices.begin(), m_devices.end());
    }
    {
        std::lock_guard<std::mutex> g(m_recorder_mutex);
        // The reserve sizes the vector once for this batch; anything the recorder list adds
        // afterwards grows it as needed.
        devices.reserve(devices.size() + m_recorders.size());
        devices.insert(devices.end(), m_recorders.begin(), m_recorders.end());
    }
    if (m_recorderList)
        m_recorderList->AppendRecorders(devices);
}

void CCaptureDevEnumerator::AddDeckLinkDevice(std::shared_ptr<CaptureDevBase> device)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_devices.push_back(std::move(device));
}

void CCaptureDevEnumerator::AddRecorder(std::shared_ptr<CaptureDevBase> device)
{
    std::lock_guard<std::mutex> g(m_recorder_mutex);
    m_recorders.push_back(std::move(device));
}

void CCaptureDevEnumerator::RemoveDevice(const CaptureDevBase *device)
{
    auto drop = [device](DeviceList &list) {
        // Matches by address only, so a pointer found in neither vector is a no-op. Entries the
        // recorder list supplies in AppendDevices are never removed here.
        list.erase(std::remove_if(list.begin(), list.end(), [device](const auto &d) { return d.get() == device; }),
                   list.end());
    };
    {
        std::lock_guard<std::mutex> g(m_mutex);
        drop(m_devices);
    }
    std::lock_guard<std::mutex> g(m_recorder_mutex);
    drop(m_recorders);
}
