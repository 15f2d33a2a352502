/*
 * Test helpers for the camera node. CameraTestRoot runs commands given to execCommand at once and
 * logs their type strings, but holds commands given to Post until the test calls Pump on its own
 * thread, so the test decides when the "main thread" catches up. CameraSink copies the fields of
 * each video packet into a Picture and logs pictures and command-packet codes together, in the
 * order they arrive. NewCameraPicture builds numbered frames filled row by row.
 * ScriptedSystemCameras answers the capture manager from one fixed device and format list, and
 * records selection, monitoring starts, allocators, audio settings and the last size requested.
 */
#pragma once
// What the camera node's tests share: a root that runs synchronous commands
// at once (recording them) and keeps posted ones until the test pumps them,
// as the main thread's loop would; a sink that records each picture's
// fields; counted camera pictures.

#include "Control/Command.h"
#include "Control/CommandTarget.h"
#include "Control/VideoFrame.h"
#include "capture/GenericMediaType.h"
#include "capture/MacCaptureManager.h"
#include "support/NodeTestSupport.h"
#include "support/NullCameraSide.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CameraTestRoot : public CommandTarget
{
public:
    CameraTestRoot() : CommandTarget(nullptr, "CameraTestRoot", false) {}
    // Posted commands that were never pumped or discarded are still owned here, so the destructor
    // deletes them.
    ~CameraTestRoot() override
    {
        for (Command *c : m_posted)
            delete c;
    }

    // Only the log write is under the lock. The observer and the base handler run after it is
    // released, so a handler that posts or counts does not block on m_mutex.
    void execCommand(Command *cmd) override
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_executed.push_back(cmd->typeStr());
        }
        if (observe)
            observe(cmd);
        CommandTarget::execCommand(cmd);
    }
    // Takes ownership of cmd. Commands wait in first-in, first-out order until Pump runs them or
    // Discard or the destructor deletes them.
    void Post(Command *cmd)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_posted.push_back(cmd);
    }
    // Runs what was posted, on the calling (the "main") thread.
    void Pump()
    {
        // Each command is popped under the lock but run without it. A command that posts more
        // while it runs is picked up by this same loop before Pump returns.
        for (;;) {
            Command *cmd = nullptr;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                if (m_posted.empty())
                    return;
                cmd = m_posted.front();
                m_posted.pop_front();
            }
            // The command is flagged as posted before it runs, and Pump deletes it afterwards.
            cmd->setPosted(1);
            execCommand(cmd);
            delete cmd;
        }
    }
    // Nothing posted is waiting.
    bool idle()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_posted.empty();
    }
    // Drops what was posted without running it.
    void Discard()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        for (Command *c : m_posted)
            delete c;
        m_posted.clear();
    }
    // Compares type strings, and synchronous and pumped commands both pass through execCommand.
    // For example, two direct calls and one pumped command of the same type count 3.
    int count(const std::string &type)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        int n = 0;
        for (const std::string &s : m_executed)
            n += s == type;
        return n;
    }

    // Called with every executed command (synchronous or pumped), on the
    // executing thread.
    std::function<void(Command *)> observe;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_executed; // guarded by m_mutex
    std::deque<Command *> m_posted;      // guarded by m_mutex
};

// Records the fields of every picture and the code of every command packet.
class CameraSink : public CommandTarget
{
public:
    struct Picture
    {
        unsigned number;
        int sourceId;
        bool black;
        int format;
        int width;
        int height;
        int bytesPerLine;
        int deinterlaced;
        std::vector<unsigned char> bytes;
    };
    struct Arrival
    {
        int code; // 0 for a picture
        int picture; // index into pictures, -1 for a command
    };

    CameraSink() : CommandTarget(nullptr, "CameraSink", false) {}

    // Only PAK_VIDEO packets are recorded, but every packet is deleted here, because the sink owns
    // what it receives.
    void ReceivePacket(Packet *p, int) override
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            if (p->GetType() == Packet::PAK_VIDEO) {
                auto *f = static_cast<VideoFrame *>(p);
                Picture pic{f->FrameNumber(), f->m_source_id, f->m_black_frame, f->m_format, f->m_width, f->m_height,
                            f->m_bytes_per_line, f->m_deinterlaced, {}};
                // The pixel bytes are copied only when keepBytes was set before the packet
                // arrived.
                if (keepBytes)
                    pic.bytes.assign(f->GetData(), f->GetData() + f->GetSize());
                m_pictures.push_back(std::move(pic));
                // The index lets arrivals interleave pictures and commands. A picture, then a
                // tick, then a picture are recorded as {0,0}, {CMD_TICK,-1}, {0,1}.
                m_arrivals.push_back({0, int(m_pictures.size()) - 1});
            }
        }
        delete p;
    }
    void ReceiveCommandPacket(Packet *p, int pin) override
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            // The code is logged before the base class handles the packet, and the base class then
            // deals with the packet.
            m_arrivals.push_back({CommandPacket::CodeOf(p), -1});
        }
        CommandTarget::ReceiveCommandPacket(p, pin);
    }
    std::vector<Picture> pictures()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_pictures;
    }
    std::vector<Arrival> arrivals()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_arrivals;
    }
    int ticks()
    {
        int n = 0;
        // Works on a copy taken under the lock, so the counting runs without holding m_mutex.
        for (const Arrival &a : arrivals())
            n += a.code == CMD_TICK;
        return n;
    }
    // Black frames are left out, so the list holds only the numbers of real pictures, in arrival
    // order.
    std::vector<unsigned> numbers()
    {
        std::vector<unsigned> n;
        for (const Picture &p : pictures())
            if (!p.black)
                n.push_back(p.number);
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_pictures.clear();
        m_arrivals.clear();
    }

    // Read on the receiving thread without the lock, so set it before pictures start arriving.
    bool keepBytes = false;

private:
    std::mutex m_mutex;
    std::vector<Picture> m_pictures; // guarded by m_mutex
    std::vector<Arrival> m_arrivals; // guarded by m_mutex
};

// A counted camera picture of w x h UYVY pixels, each row filled with the
// byte rowValue(row).
inline VideoFrame *NewCameraPicture(unsigned number, int sourceId = 0, int w = 8, int h = 4,
                                    const std::function<unsigned char(int)> &rowValue = nullptr,
                                    int format = VideoFrame::UYVY)
{
    // YUV12 is handled as planar: luma rows are w bytes and the rest adds half again. For 8x4 that
    // gives bpl 8 and size 48. Other formats take their row length from RowBytes and have no extra
    // bytes.
    const int bpl = format == VideoFrame::YUV12 ? w : VideoFrame::RowBytes(format, w);
    const unsigned size = format == VideoFrame::YUV12 ? unsigned(w * h * 3 / 2) : unsigned(bpl * h);
    auto *f = new Live<VideoFrame>(size, number, false);
    // Each row is filled with rowValue(row), or with 0x80 when no function is given.
    for (int r = 0; r < h; ++r)
        std::memset(f->GetData() + size_t(r) * size_t(bpl), rowValue ? rowValue(r) : 0x80, size_t(bpl));
    // Only YUV12 has bytes past the rows, and they are filled with 0x80. For 8x4 those are bytes
    // 32 to 47.
    if (size > unsigned(bpl * h))
        std::memset(f->GetData() + size_t(bpl) * size_t(h), 0x80, size - unsigned(bpl * h));
    f->m_format = format;
    f->m_width = w;
    f->m_height = h;
    f->m_bytes_per_line = bpl;
    f->m_source_id = sourceId;
    f->m_source_type = 2;
    return f;
}

// The system camera side of the capture manager, scripted: one device of a
// chosen kind with a list of formats; it records what the capture manager
// asked of it.
class ScriptedSystemCameras : public NullCameraSide
{
public:
    ScriptedSystemCameras(std::string id, std::string kind, MediaTypeList formats)
        : deviceId(std::move(id)), kind(std::move(kind)), formats(std::move(formats))
    {
    }

    // Succeeds only for the one scripted id. Any other id clears the selection, so
    // GetSelectedDevice and MediaPresent then report nothing.
    bool SelectDevice(const std::string &id) override
    {
        std::lock_guard<std::mutex> g(m);
        selected = id == deviceId;
        return selected;
    }
    bool GetSelectedDevice(CaptureDeviceInfo &info) const override
    {
        std::lock_guard<std::mutex> g(m);
        if (!selected)
            return false;
        info.m_id = deviceId;
        info.m_name = "Scripted camera";
        info.m_kind = kind;
        return true;
    }
    bool UnserializeDeviceConfig(const char *text, unsigned long length) override
    {
        std::lock_guard<std::mutex> g(m);
        // The text is matched against "Scripted:" followed by a format name. When nothing matches,
        // current stays as it was and the call returns false.
        const std::string config(text, length);
        for (const MediaTypePtr &t : formats)
            if (config == "Scripted:" + t->GetName()) {
                current = t;
                return true;
            }
        return false;
    }
    MediaTypePtr GetMediaType() override { std::lock_guard<std::mutex> g(m); return current; }
    // The nearest size, then the nearest rate.
    void PickMediaType(long width, long height, double fps) override
    {
        std::lock_guard<std::mutex> g(m);
        // The request is recorded before any matching, so a test can check what was asked for.
        picked = {width, height, fps};
        double best = 0;
        for (const MediaTypePtr &t : formats) {
            long d = 0, sc = 0;
            t->GetFrameRate(d, sc);
            // The squared size difference is scaled by 1000 and the rate difference (ticks per
            // second over ticks per frame) is added. Size therefore outweighs rate. Asked for
            // 640x480 at 30, a 640x480 format at 25 scores 5, while 1280x720 at 30 scores
            // 466,560,000.
            const double distance = double((t->GetWidth() - width) * (t->GetWidth() - width) +
                                           (t->GetHeight() - height) * (t->GetHeight() - height)) * 1000.0 +
                                    std::abs(double(sc) / double(d) - fps);
            if (!current || distance < best)
                current = t, best = distance;
        }
    }
    // Media counts as present only when a device is selected and a format has been set by
    // UnserializeDeviceConfig or PickMediaType.
    bool MediaPresent() override { std::lock_guard<std::mutex> g(m); return selected && current != nullptr; }
    void GetResolution(long &width, long &height) override
    {
        std::lock_guard<std::mutex> g(m);
        width = current ? current->GetWidth() : 0;
        height = current ? current->GetHeight() : 0;
    }
    void GetFrameRate(long &ticksPerFrame, long &ticksPerSec) override
    {
        std::lock_guard<std::mutex> g(m);
        // With no format chosen, the rate reported is 30000 ticks per second over 1000 per frame,
        // which is 30 frames per second.
        ticksPerFrame = 1000;
        ticksPerSec = 30000;
        if (current)
            current->GetFrameRate(ticksPerFrame, ticksPerSec);
    }
    bool IsMediaInterlaced() override { std::lock_guard<std::mutex> g(m); return current && current->IsInterlaced(); }
    bool AudioPresent() override { return true; }
    void StartMonitoring() override
    {
        std::lock_guard<std::mutex> g(m);
        // starts counts every call. Monitoring begins only when a device is selected and
        // startResult is true, so a test clears startResult to make starting fail.
        ++starts;
        monitoring = selected && startResult;
    }
    void StopMonitoring() override
    {
        std::lock_guard<std::mutex> g(m);
        monitoring = false;
    }
    bool Monitoring() override { std::lock_guard<std::mutex> g(m); return monitoring; }
    void SetVideoAllocator(CommandTarget *target, int index) override
    {
        std::lock_guard<std::mutex> g(m);
        videoTarget = target;
        videoIndex = index;
    }
    void SetAudioAllocator(CommandTarget *target, int index) override
    {
        std::lock_guard<std::mutex> g(m);
        audioTarget = target;
        audioIndex = index;
    }
    void SetAudioVolume(int v, bool mu) override { std::lock_guard<std::mutex> g(m); volume = v; mute = mu; }
    void SetAudioMono(bool mo) override { std::lock_guard<std::mutex> g(m); mono = mo; }
    void EnableAudioGrabbing() override { std::lock_guard<std::mutex> g(m); grabbing = true; }
    void DisableAudioGrabbing() override { std::lock_guard<std::mutex> g(m); grabbing = false; }

    struct Request
    {
        long width = -1, height = -1;
        double fps = -1;
    };

    // Mutable so that the const GetSelectedDevice can take the lock.
    mutable std::mutex m;
    const std::string deviceId;
    std::string kind;
    MediaTypeList formats;
    MediaTypePtr current;       // guarded by m
    bool selected = false;      // guarded by m
    bool startResult = true;    // guarded by m
    bool monitoring = false;    // guarded by m
    int starts = 0;             // guarded by m
    // Stays at -1 in every field until PickMediaType is called.
    Request picked;             // guarded by m
    CommandTarget *videoTarget = nullptr; // guarded by m
    int videoIndex = -1;
    CommandTarget *audioTarget = nullptr; // guarded by m
    int audioIndex = -1;
    int volume = 1000;
    bool mute = false;
    bool mono = false;
    bool grabbing = false;
};
