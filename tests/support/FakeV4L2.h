/*
 * Stands a fake camera stack behind the device layer's call table, so each open, ioctl, mmap and
 * poll the layer makes lands in one of the static functions here, which reach the instance through
 * Self(). Tests register cameras with AddNode, keyed by their full /dev path. Opening that path
 * gives a descriptor mapped back to it. Query and control requests are answered from
 * FakeV4L2Camera and FakeV4L2Control, and the rest go to StreamIoctl, which keeps one Stream per
 * path. Streaming follows the usual order: REQBUFS makes memory files, QUERYBUF hands out offsets
 * that Mmap turns back into buffers, QBUF and STREAMON arm the stream, and DQBUF pairs the oldest
 * queued buffer with the oldest frame pushed by PushFrames.
 */
#pragma once
// A user-space V4L2 for tests: cameras answering QUERYCAP and their
// controls, installed behind the device layer's call table for the fake's
// lifetime, over a fake /dev and sysfs tree in a temporary folder. It shares
// no code with the layer it stands under. One at a time; its state is
// guarded by one lock, so a device-layer thread may call it too.

#include "platform/V4L2Calls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <cstring>
#include <linux/videodev2.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// One control as QUERYCTRL reports it; G_CTRL reads value and S_CTRL replaces it only within
// minimum..maximum, without checking step.
struct FakeV4L2Control
{
    uint32_t id;
    uint32_t type; // V4L2_CTRL_TYPE_*
    std::string name;
    int32_t minimum, maximum, step, defaultValue;
    uint32_t flags = 0;
    std::vector<std::string> menu; // for a menu: items minimum..maximum ("" for a hole)
    // Starts at 0, not at defaultValue, unless the test sets it.
    int32_t value = 0;
};

// Everything one node answers; S_FMT changes its pixelformat, width and height in place, so later
// G_FMT and REQBUFS see the new format.
struct FakeV4L2Camera
{
    std::string card;
    uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
    uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    // Only QUERYCAP fails (ENOTTY); opening and every other request still work.
    bool queryFails = false;
    int openErrno = 0; // not 0: every open fails with it (EBUSY, EACCES)
    std::vector<FakeV4L2Control> controls;

    // Streaming: the pixel formats the camera itself offers (libv4l2 adds
    // BGR24, flagged emulated, when the camera lacks it), the current format,
    // and the pixel aspect CROPCAP answers (0/0: CROPCAP fails).
    std::vector<uint32_t> formats = {V4L2_PIX_FMT_YUYV};
    // Kept when S_FMT asks for a format that Offers rejects.
    uint32_t pixelformat = V4L2_PIX_FMT_YUYV;
    uint32_t width = 640, height = 480;
    // CROPCAP fails with ENOTTY when either of the two is 0, not only when both are.
    uint32_t aspectNumerator = 0, aspectDenominator = 0;
};

// One frame the fake camera fills into the next queued buffer.
struct FakeV4L2Frame
{
    int64_t bytesUsed = -1; // -1: the whole picture
    int64_t sec = 0, usec = 0; // sec -1: stamped at dequeue on the monotonic clock, as drivers do
    // Every byte of the buffer gets this value, while SetFillFrames is on.
    uint8_t fill = 0;
    uint32_t flags = 0;
};

class FakeV4L2
{
public:
    // Self is set before the call table goes in, so the first call routed here already finds this
    // instance.
    FakeV4L2()
    {
        Self() = this;
        QDir(m_dir.path()).mkpath("dev");
        QDir(m_dir.path()).mkpath("sys/class/video4linux");
        // A function-local static shared by every instance; it holds only function pointers, so it
        // outlives each fake.
        static const V4L2Calls calls = {Open, Close, Ioctl, Mmap, Munmap, Poll};
        SetV4L2Calls(&calls);
    }
    ~FakeV4L2()
    {
        // The table comes out first, so no device-layer call reaches the maps while buffers are
        // being freed.
        SetV4L2Calls(nullptr);
        for (auto &st : m_stream)
            FreeBuffers(st.second);
        Self() = nullptr;
    }

    // The folders the device layer is pointed at in place of /dev and /sys.
    std::string devRoot() const { return m_dir.filePath("dev").toStdString(); }
    std::string sysRoot() const { return m_dir.filePath("sys").toStdString(); }

    // A node /dev/<node>; with USB ids (hex texts) its sysfs device sits in a
    // USB interface below a USB device holding idVendor and idProduct.
    void AddNode(const std::string &node, FakeV4L2Camera camera, const char *vendorHex = nullptr,
                 const char *productHex = nullptr)
    {
        // An empty file, so listing the fake /dev finds the node; its full path is also the key
        // Open looks up.
        const QString dev = m_dir.filePath(QString::fromStdString("dev/" + node));
        QFile f(dev);
        f.open(QIODevice::WriteOnly);
        f.close();
        QDir root(m_dir.filePath("sys"));
        const QString cls = QString::fromStdString("class/video4linux/" + node);
        root.mkpath(cls);
        // For node "video0" this gives devices/pci0000:00/usb1/1-video0, with the interface folder
        // 1-video0:1.0 inside it.
        const QString usbDevice = QString::fromStdString("devices/pci0000:00/usb1/1-" + node);
        const QString iface = usbDevice + "/1-" + QString::fromStdString(node) + ":1.0";
        root.mkpath(iface);
        // Without both ids the interface folder and the link are still made, only idVendor and
        // idProduct are missing.
        if (vendorHex && productHex) {
            Write(root.filePath(usbDevice + "/idVendor"), vendorHex);
            Write(root.filePath(usbDevice + "/idProduct"), productHex);
        }
        // class/video4linux/<node>/device points at the interface, so its parent folder is the one
        // holding the USB ids.
        QFile::link(root.filePath(iface), root.filePath(cls + "/device"));
        std::lock_guard<std::mutex> g(m_lock);
        // Adding the same node again replaces its camera.
        m_cameras[dev.toStdString()] = std::move(camera);
    }

    // Control writes in order: (id, value).
    std::vector<std::pair<uint32_t, int32_t>> writes() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_writes;
    }
    // Queues frames for the node's next dequeues.
    void PushFrames(const std::string &node, const std::vector<FakeV4L2Frame> &frames)
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Makes the node's Stream if it has none yet; each DQBUF takes one frame from the front.
        auto &q = m_stream[DevPath(node)].pending;
        q.insert(q.end(), frames.begin(), frames.end());
    }
    size_t pendingFrames(const std::string &node) const
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_stream.find(DevPath(node));
        // 0 as well for a node that never had frames pushed or streaming requests.
        return it == m_stream.end() ? 0 : it->second.pending.size();
    }
    // The format the last S_FMT asked of the node (pixel format, width, height).
    v4l2_pix_format lastRequest(const std::string &node) const
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto it = m_stream.find(DevPath(node));
        return it == m_stream.end() ? v4l2_pix_format{} : it->second.requested;
    }
    // Off: dequeued buffers keep their bytes (benchmarks, where the camera's
    // own writing is not the program's cost).
    void SetFillFrames(bool fill)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_fill = fill;
    }
    // Successful Mmap calls minus successful Munmap calls, so a test can see mappings left behind.
    int mappedBuffers() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_mapped;
    }
    int openDescriptors() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return int(m_open.size());
    }

private:
    // One per device path, shared by every descriptor open on that path; memfds and lengths are
    // indexed by buffer index.
    struct Stream
    {
        std::vector<FakeV4L2Frame> pending;
        std::vector<int> memfds;      // one memory file per buffer
        std::vector<size_t> lengths;
        std::vector<int> queued;      // buffer indexes, in queue order
        bool streaming = false;
        v4l2_pix_format requested{};
    };

    // Same path form AddNode uses as the camera key.
    std::string DevPath(const std::string &node) const { return m_dir.filePath(QString::fromStdString("dev/" + node)).toStdString(); }
    // YUYV and every other format but the two BGR ones count 2 bytes a pixel: 640x480 YUYV gives
    // 1280 bytes a line and 614400 a picture.
    static uint32_t Bpp(uint32_t pixfmt) { return pixfmt == V4L2_PIX_FMT_BGR24 ? 3 : pixfmt == V4L2_PIX_FMT_BGR32 ? 4 : 2; }
    // Also ends streaming, so a REQBUFS while streaming leaves the stream stopped.
    static void FreeBuffers(Stream &st)
    {
        for (int fd : st.memfds)
            ::close(fd);
        st.memfds.clear();
        st.lengths.clear();
        st.queued.clear();
        st.streaming = false;
    }
    static bool Offers(const FakeV4L2Camera &cam, uint32_t pixfmt)
    {
        for (uint32_t f : cam.formats)
            if (f == pixfmt)
                return true;
        // BGR24 is accepted for any camera, matching the emulated entry ENUM_FMT adds.
        return pixfmt == V4L2_PIX_FMT_BGR24; // decoded by libv4l2
    }
    // Streaming requests; m_lock held.
    static int StreamIoctl(FakeV4L2 *s, const std::string &path, FakeV4L2Camera &cam, unsigned long request, void *arg)
    {
        // The Stream is made on the first streaming request for the path.
        Stream &st = s->m_stream[path];
        switch (request) {
        case VIDIOC_ENUM_FMT: {
            auto *d = static_cast<v4l2_fmtdesc *>(arg);
            std::vector<std::pair<uint32_t, uint32_t>> list;
            for (uint32_t f : cam.formats)
                list.emplace_back(f, 0);
            // With formats {YUYV}, index 0 is YUYV (flags 0), index 1 BGR24 flagged emulated, and
            // index 2 fails with EINVAL.
            if (std::find(cam.formats.begin(), cam.formats.end(), uint32_t(V4L2_PIX_FMT_BGR24)) == cam.formats.end())
                list.emplace_back(V4L2_PIX_FMT_BGR24, V4L2_FMT_FLAG_EMULATED);
            if (d->index >= list.size())
                return errno = EINVAL, -1;
            d->pixelformat = list[d->index].first;
            d->flags = list[d->index].second;
            return 0;
        }
        case VIDIOC_G_FMT:
        case VIDIOC_S_FMT: {
            auto *f = static_cast<v4l2_format *>(arg);
            if (request == VIDIOC_S_FMT) {
                // Format changes are refused while buffers exist; REQBUFS with count 0 frees them
                // and makes none.
                if (!st.memfds.empty())
                    return errno = EBUSY, -1;
                st.requested = f->fmt.pix;
                // Width and height are taken even when the pixel format is not; the reply below
                // tells the caller what was kept.
                if (Offers(cam, f->fmt.pix.pixelformat))
                    cam.pixelformat = f->fmt.pix.pixelformat;
                cam.width = f->fmt.pix.width;
                cam.height = f->fmt.pix.height;
            }
            // The reply is rebuilt from the camera, so fields other than the four set here read as
            // zero.
            std::memset(&f->fmt.pix, 0, sizeof f->fmt.pix);
            f->fmt.pix.pixelformat = cam.pixelformat;
            f->fmt.pix.width = cam.width;
            f->fmt.pix.height = cam.height;
            f->fmt.pix.bytesperline = cam.width * Bpp(cam.pixelformat);
            f->fmt.pix.sizeimage = f->fmt.pix.bytesperline * cam.height;
            return 0;
        }
        case VIDIOC_CROPCAP: {
            auto *c = static_cast<v4l2_cropcap *>(arg);
            if (!cam.aspectNumerator || !cam.aspectDenominator)
                return errno = ENOTTY, -1;
            c->pixelaspect.numerator = cam.aspectNumerator;
            c->pixelaspect.denominator = cam.aspectDenominator;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto *r = static_cast<v4l2_requestbuffers *>(arg);
            FreeBuffers(st);
            // Every buffer gets the current format's full picture size; r->count is left as the
            // caller asked.
            const size_t size = size_t(cam.width) * Bpp(cam.pixelformat) * cam.height;
            for (uint32_t i = 0; i < r->count; ++i) {
                const int fd = memfd_create("fake-v4l2-buffer", 0);
                // A failure partway keeps the buffers made so far, and errno is left as
                // memfd_create or ftruncate set it.
                if (fd < 0 || ftruncate(fd, off_t(size)) < 0)
                    return -1;
                st.memfds.push_back(fd);
                st.lengths.push_back(size);
            }
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            if (b->index >= st.memfds.size())
                return errno = EINVAL, -1;
            b->length = uint32_t(st.lengths[b->index]);
            // Index 2 gives offset 0x200000, which Mmap divides by 0x100000 to get 2 back.
            b->m.offset = b->index * 0x100000u; // the buffer's index, found again by Mmap
            return 0;
        }
        case VIDIOC_QBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            if (b->index >= st.memfds.size())
                return errno = EINVAL, -1;
            st.queued.push_back(int(b->index));
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            // EAGAIN, as for a non-blocking device, until streaming is on and both a queued buffer
            // and a pushed frame exist.
            if (!st.streaming || st.queued.empty() || st.pending.empty())
                return errno = EAGAIN, -1;
            // Buffers and frames both leave in the order they came.
            const int index = st.queued.front();
            st.queued.erase(st.queued.begin());
            const FakeV4L2Frame frame = st.pending.front();
            st.pending.erase(st.pending.begin());
            // With bytesUsed -1 and a 614400-byte buffer this reports 614400.
            const size_t used = frame.bytesUsed < 0 ? st.lengths[size_t(index)] : size_t(frame.bytesUsed);
            // The whole buffer is written, not just the reported bytes, at offset 0 of its memory
            // file.
            if (s->m_fill) {
                std::vector<uint8_t> bytes(st.lengths[size_t(index)], frame.fill);
                if (pwrite(st.memfds[size_t(index)], bytes.data(), bytes.size(), 0) < 0)
                    return -1;
            }
            b->index = uint32_t(index);
            b->bytesused = uint32_t(used);
            b->flags = frame.flags;
            b->timestamp.tv_sec = frame.sec;
            b->timestamp.tv_usec = frame.usec;
            if (frame.sec < 0) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                b->timestamp.tv_sec = now.tv_sec;
                b->timestamp.tv_usec = now.tv_nsec / 1000;
            }
            return 0;
        }
        case VIDIOC_STREAMON:
            st.streaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            // Queued buffers are dropped, but pending frames and the buffers themselves stay.
            st.streaming = false;
            st.queued.clear();
            return 0;
        default:
            return errno = ENOTTY, -1;
        }
    }

    // The call table holds plain function pointers, so this static is their only way to the
    // instance.
    static FakeV4L2 *&Self()
    {
        static FakeV4L2 *self = nullptr;
        return self;
    }
    static void Write(const QString &path, const char *text)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.write("\n");
    }
    // Open flags are ignored; descriptors come from m_nextFd.
    static int Open(const char *path, int)
    {
        FakeV4L2 *s = Self();
        std::lock_guard<std::mutex> g(s->m_lock);
        const auto camera = s->m_cameras.find(path);
        if (camera == s->m_cameras.end()) {
            errno = ENOENT;
            return -1;
        }
        if (camera->second.openErrno != 0) {
            errno = camera->second.openErrno;
            return -1;
        }
        const int fd = s->m_nextFd++;
        s->m_open[fd] = path;
        return fd;
    }
    static int Close(int fd)
    {
        FakeV4L2 *s = Self();
        std::lock_guard<std::mutex> g(s->m_lock);
        // Closing does not touch the node's Stream, so its buffers and frames survive for the next
        // open.
        return s->m_open.erase(fd) ? 0 : (errno = EBADF, -1);
    }
    static FakeV4L2Control *Find(FakeV4L2Camera &c, uint32_t id)
    {
        for (auto &ctl : c.controls)
            if (ctl.id == id)
                return &ctl;
        return nullptr;
    }
    static int Ioctl(int fd, unsigned long request, void *arg)
    {
        FakeV4L2 *s = Self();
        std::lock_guard<std::mutex> g(s->m_lock);
        const auto it = s->m_open.find(fd);
        if (it == s->m_open.end())
            return errno = EBADF, -1;
        // The descriptor was only handed out for a path present in m_cameras, so this finds the
        // existing camera.
        FakeV4L2Camera &cam = s->m_cameras[it->second];
        switch (request) {
        case VIDIOC_QUERYCAP: {
            if (cam.queryFails)
                return errno = ENOTTY, -1;
            auto *cap = static_cast<v4l2_capability *>(arg);
            std::memset(cap, 0, sizeof *cap);
            std::strncpy(reinterpret_cast<char *>(cap->driver), "fake", sizeof cap->driver - 1);
            std::strncpy(reinterpret_cast<char *>(cap->card), cam.card.c_str(), sizeof cap->card - 1);
            cap->capabilities = cam.capabilities;
            cap->device_caps = cam.deviceCaps;
            return 0;
        }
        case VIDIOC_QUERYCTRL: {
            auto *q = static_cast<v4l2_queryctrl *>(arg);
            // With controls 5, 9 and 7 and id 5 plus NEXT_CTRL, the loop keeps the smallest id
            // above 5, which is 7.
            const bool next = q->id & V4L2_CTRL_FLAG_NEXT_CTRL;
            const uint32_t id = q->id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
            const FakeV4L2Control *found = nullptr;
            for (const auto &ctl : cam.controls)
                if (next ? ctl.id > id && (!found || ctl.id < found->id) : ctl.id == id)
                    found = &ctl;
            if (!found)
                return errno = EINVAL, -1;
            std::memset(q, 0, sizeof *q);
            q->id = found->id;
            q->type = found->type;
            std::strncpy(reinterpret_cast<char *>(q->name), found->name.c_str(), sizeof q->name - 1);
            q->minimum = found->minimum;
            q->maximum = found->maximum;
            q->step = found->step;
            q->default_value = found->defaultValue;
            q->flags = found->flags;
            return 0;
        }
        case VIDIOC_QUERYMENU: {
            auto *m = static_cast<v4l2_querymenu *>(arg);
            FakeV4L2Control *ctl = Find(cam, m->id);
            if (!ctl || int(m->index) < ctl->minimum || int(m->index) > ctl->maximum)
                return errno = EINVAL, -1;
            // With minimum 1 and index 3 this reads menu[2].
            const std::string &item = ctl->menu.at(size_t(int(m->index) - ctl->minimum));
            if (item.empty())
                return errno = EINVAL, -1;
            std::strncpy(reinterpret_cast<char *>(m->name), item.c_str(), sizeof m->name - 1);
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto *c = static_cast<v4l2_control *>(arg);
            FakeV4L2Control *ctl = Find(cam, c->id);
            if (!ctl)
                return errno = EINVAL, -1;
            c->value = ctl->value;
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto *c = static_cast<v4l2_control *>(arg);
            FakeV4L2Control *ctl = Find(cam, c->id);
            if (!ctl || c->value < ctl->minimum || c->value > ctl->maximum)
                return errno = EINVAL, -1;
            ctl->value = c->value;
            s->m_writes.emplace_back(c->id, c->value);
            return 0;
        }
        default:
            // The remaining requests run under the same lock, taken above.
            return StreamIoctl(s, it->second, cam, request, arg);
        }
    }
    // The address hint is ignored; the offset only picks the buffer, which is always mapped from
    // its start.
    static void *Mmap(void *, size_t length, int prot, int flags, int fd, int64_t offset)
    {
        FakeV4L2 *s = Self();
        std::lock_guard<std::mutex> g(s->m_lock);
        const auto it = s->m_open.find(fd);
        if (it == s->m_open.end())
            return MAP_FAILED;
        Stream &st = s->m_stream[it->second];
        const size_t index = size_t(offset / 0x100000);
        // Asking for more than the buffer's length fails, so a caller must use the length QUERYBUF
        // gave.
        if (index >= st.memfds.size() || length > st.lengths[index])
            return MAP_FAILED;
        void *p = ::mmap(nullptr, length, prot, flags, st.memfds[index], 0);
        if (p != MAP_FAILED)
            ++s->m_mapped;
        return p;
    }
    static int Munmap(void *start, size_t length)
    {
        FakeV4L2 *s = Self();
        std::lock_guard<std::mutex> g(s->m_lock);
        // Any successful unmap lowers the count, whether or not Mmap made the mapping.
        const int r = ::munmap(start, length);
        if (r == 0)
            --s->m_mapped;
        return r;
    }
    // Ready when a frame and a queued buffer wait; otherwise sleeps a little
    // of the timeout and answers "timed out".
    static int Poll(int fd, short, int timeoutMs)
    {
        FakeV4L2 *s = Self();
        {
            // The lock is released before sleeping, so another thread can push frames or queue
            // buffers meanwhile.
            std::lock_guard<std::mutex> g(s->m_lock);
            const auto it = s->m_open.find(fd);
            if (it == s->m_open.end())
                return errno = EBADF, -1;
            const Stream &st = s->m_stream[it->second];
            if (st.streaming && !st.queued.empty() && !st.pending.empty())
                return 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::min(timeoutMs, 1) * 100));
        return 0;
    }

    QTemporaryDir m_dir;
    mutable std::mutex m_lock;
    std::map<std::string, FakeV4L2Camera> m_cameras;        // guarded by m_lock
    std::map<int, std::string> m_open;                      // guarded by m_lock
    std::map<std::string, Stream> m_stream;                 // by path; guarded by m_lock
    int m_mapped = 0;                                       // guarded by m_lock
    bool m_fill = true;                                     // guarded by m_lock
    std::vector<std::pair<uint32_t, int32_t>> m_writes;     // guarded by m_lock
    // Rises by one for each open and is never reused after a close.
    int m_nextFd = 1000;                                    // guarded by m_lock
};
