#pragma once
// What the camera node's tests share: a root that runs synchronous commands
// at once (recording them) and keeps posted ones until the test pumps them,
// as the main thread's loop would; a sink that records each picture's
// fields; counted camera pictures.

#include "Control/Command.h"
#include "Control/CommandTarget.h"
#include "Control/VideoFrame.h"
#include "support/NodeTestSupport.h"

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
    ~CameraTestRoot() override
    {
        for (Command *c : m_posted)
            delete c;
    }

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
    void Post(Command *cmd)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_posted.push_back(cmd);
    }
    // Runs what was posted, on the calling (the "main") thread.
    void Pump()
    {
        for (;;) {
            Command *cmd = nullptr;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                if (m_posted.empty())
                    return;
                cmd = m_posted.front();
                m_posted.pop_front();
            }
            cmd->setPosted(1);
            execCommand(cmd);
            delete cmd;
        }
    }
    // Drops what was posted without running it.
    void Discard()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        for (Command *c : m_posted)
            delete c;
        m_posted.clear();
    }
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

    void ReceivePacket(Packet *p, int) override
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            if (p->GetType() == Packet::PAK_VIDEO) {
                auto *f = static_cast<VideoFrame *>(p);
                Picture pic{f->FrameNumber(), f->m_source_id, f->m_black_frame, f->m_format, f->m_width, f->m_height,
                            f->m_bytes_per_line, f->m_deinterlaced, {}};
                if (keepBytes)
                    pic.bytes.assign(f->GetData(), f->GetData() + f->GetSize());
                m_pictures.push_back(std::move(pic));
                m_arrivals.push_back({0, int(m_pictures.size()) - 1});
            }
        }
        delete p;
    }
    void ReceiveCommandPacket(Packet *p, int pin) override
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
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
        for (const Arrival &a : arrivals())
            n += a.code == CMD_TICK;
        return n;
    }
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
    const int bpl = format == VideoFrame::YUV12 ? w : VideoFrame::RowBytes(format, w);
    const unsigned size = format == VideoFrame::YUV12 ? unsigned(w * h * 3 / 2) : unsigned(bpl * h);
    auto *f = new Live<VideoFrame>(size, number, false);
    for (int r = 0; r < h; ++r)
        std::memset(f->GetData() + size_t(r) * size_t(bpl), rowValue ? rowValue(r) : 0x80, size_t(bpl));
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
