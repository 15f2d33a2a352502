#pragma once
// Shared by the DeckLink capture tests: the commands posted to the main
// thread (recorded, as the root would receive them), a target that keeps the
// handlers' packets from any thread, and a device manager observer that
// remembers what was plugged.

#include "Control/CommandTarget.h"
#include "Control/RootTarget.h"
#include "Control/commands/DeviceCommands.h"
#include "mmedia/DeviceManager.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace decklinkcapture {

// Installs itself as the main-thread poster while it lives.
class PostedEvents
{
public:
    PostedEvents()
    {
        SetPostCommandFunction([this](Command *cmd) {
            std::unique_ptr<Command> owned(cmd);
            if (auto *e = dynamic_cast<DeviceStateEventCmd *>(cmd)) {
                std::lock_guard<std::mutex> g(m_mutex);
                m_events.emplace_back(e->m_device_id, e->m_state);
            }
        });
    }
    ~PostedEvents() { SetPostCommandFunction({}); }

    std::vector<std::pair<std::string, int>> events()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_events;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_events.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, int>> m_events; // guarded by m_mutex
};

// Keeps every packet handed to AddPacket (the capture thread's call).
class PacketTarget : public CommandTarget
{
public:
    PacketTarget() : CommandTarget(nullptr, "PacketTarget") {}
    void AddPacket(Packet *packet) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_packets.emplace_back(packet);
    }
    template <class T>
    std::vector<const T *> of(Packet::PACKET_TYPE type)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<const T *> out;
        for (const auto &p : m_packets)
            if (p->GetType() == type)
                out.push_back(static_cast<const T *>(p.get()));
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Packet>> m_packets; // guarded by m_mutex
};

// Remembers the devices the manager reported plugged.
class PluggedList : public mmedia::IDeviceManager::IObserver
{
public:
    void OnDevicePlugged(mmedia::IDeviceManager *, const char *path, unsigned int, const wchar_t *name) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        devices.emplace_back(path, name);
    }
    void OnDeviceUnplugged(const char *) override {}

    std::vector<std::pair<std::string, std::wstring>> devices; // guarded by m_mutex; read after the first scan

private:
    std::mutex m_mutex;
};

} // namespace decklinkcapture
