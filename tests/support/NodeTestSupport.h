#pragma once
// What tests and benchmarks of nodes share: a bounded wait, packets that
// count themselves while alive, a source node to send from and a sink that
// records what arrives. Header-only and free of GoogleTest, so that the
// benchmarks use the same nodes.

#include "Control/CommandTarget.h"
#include "Control/Packet.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// Polls until done() holds or ms milliseconds pass; on the thread of the
// application object it also delivers that thread's events meanwhile.
// Returns done() at the end.
inline bool WaitFor(const std::function<bool()> &done, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QCoreApplication *app = QCoreApplication::instance();
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        if (app && app->thread() == QThread::currentThread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::msleep(1);
    }
    return true;
}

// ---- live-packet counting

inline std::atomic<int> &LivePacketCounter()
{
    static std::atomic<int> live{0};
    return live;
}

// Packets created as Live<...> and not yet deleted; a test shows with it
// that every path deleted what it took.
inline int LivePackets()
{
    return LivePacketCounter().load();
}

// Any packet class, counted while alive.
template <class Base>
class Live : public Base
{
public:
    template <class... Args>
    explicit Live(Args &&...args) : Base(std::forward<Args>(args)...)
    {
        ++LivePacketCounter();
    }
    Live(const Live &other) : Base(other) { ++LivePacketCounter(); }
    ~Live() override { --LivePacketCounter(); }
};

// A counted media packet of the type with a payload of capacity bytes.
inline Packet *NewLiveMedia(Packet::PACKET_TYPE type, unsigned frameNumber, unsigned capacity = 0)
{
    return new Live<Packet>(capacity, frameNumber, type, false);
}

// A counted command packet; the tag travels as its frame number.
inline CommandPacket *NewLiveCommand(int code, unsigned tag = 0)
{
    auto *p = new Live<CommandPacket>(code);
    p->SetFrameNumber(tag);
    return p;
}

// ---- nodes

// The test drives packets from here on output pins of its own.
class SourceNode : public CommandTarget
{
public:
    explicit SourceNode(const char *name = "Source") : CommandTarget(nullptr, name, false) {}
};

// The end of a chain: records each arrival (or, for benchmarks, only counts
// it) and deletes the packet; runs on its sender's thread. Command packets
// go through the base's start/stop handling (their out pin is unconnected,
// so they are deleted there). A test can hold the sink shut, to play a
// stuck stage, or slow it down.
class RecordingSink : public CommandTarget
{
public:
    struct Item
    {
        int pin;
        int type;
        int code;       // 0 for media
        unsigned frame; // frame number, or a command's tag
        double time;
        int wrapperId;
        int qsize;
    };

    // keep false: count only (allocates nothing per packet).
    explicit RecordingSink(const char *name = "Sink", bool keep = true) : CommandTarget(nullptr, name, false), m_keep(keep) {}

    void ReceivePacket(Packet *p, int pin) override
    {
        gate();
        record(p, pin, 0);
        if (slowMs)
            QThread::msleep(unsigned(slowMs));
        delete p;
        received.fetch_add(1, std::memory_order_release);
    }
    void ReceiveCommandPacket(Packet *p, int pin) override
    {
        if (gateCommands)
            gate();
        record(p, pin, CommandPacket::CodeOf(p));
        if (slowCommandMs)
            QThread::msleep(unsigned(slowCommandMs));
        CommandTarget::ReceiveCommandPacket(p, pin);
        received.fetch_add(1, std::memory_order_release);
    }

    std::vector<Item> snapshot()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_items;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_items.size();
    }
    // True when a command of that code and tag (or a media packet of that
    // frame number, code 0) arrived.
    bool has(int code, unsigned tag)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        for (const Item &i : m_items)
            if (i.code == code && i.frame == tag)
                return true;
        return false;
    }

    // Holds every arrival until release(), at most 20 s.
    void close()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_open = false;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }

    std::atomic<long> received{0}; // every arrival, kept or not
    std::atomic<bool> blocked{false};
    int slowMs = 0;
    int slowCommandMs = 0;
    bool gateCommands = false;

private:
    void gate()
    {
        if (!m_keep)
            return;
        std::unique_lock<std::mutex> lk(m_mutex);
        blocked = !m_open;
        m_cv.wait_for(lk, std::chrono::seconds(20), [&] { return m_open; });
        blocked = false;
    }
    void record(const Packet *p, int pin, int code)
    {
        if (!m_keep)
            return;
        std::lock_guard<std::mutex> g(m_mutex);
        m_items.push_back({pin, int(p->GetType()), code, p->FrameNumber(), p->GetCreationTime(), p->ThreadWrapperId(),
                           p->ThreadWrapperQSize()});
    }

    const bool m_keep;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = true;         // guarded by m_mutex
    std::vector<Item> m_items;  // guarded by m_mutex
};
