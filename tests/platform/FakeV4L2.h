/*
 * Serves fake V4L2 cameras to the device layer. Tests describe each camera as a FakeV4L2Camera
 * holding FakeV4L2Control records, and AddNode registers it under its full fake /dev path. The
 * layer's calls reach the static Open, Close and Ioctl through the installed table, and those find
 * the live instance through Self(). Open turns a registered path into a descriptor. Ioctl maps the
 * descriptor back to its camera and answers the capability query, control enumeration, menu
 * queries and control reads and writes. Each accepted control write is logged for writes(), and
 * mapping and polling are inert stubs.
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
#include <cerrno>
#include <cstring>
#include <linux/videodev2.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// One control as the control queries report it; value is what a read returns and what an accepted
// write changes.
struct FakeV4L2Control
{
    uint32_t id;
    uint32_t type; // V4L2_CTRL_TYPE_*
    std::string name;
    int32_t minimum, maximum, step, defaultValue;
    uint32_t flags = 0;
    // The item for a menu index i is menu[i - minimum], so with minimum 1, index 3 reads menu[2];
    // an empty item is refused with EINVAL.
    std::vector<std::string> menu; // for a menu: items minimum..maximum ("" for a hole)
    int32_t value = 0;
};

struct FakeV4L2Camera
{
    std::string card;
    // capabilities carries V4L2_CAP_DEVICE_CAPS, which tells a reader that device_caps is filled
    // in.
    uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
    uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    // When set, only the capability query fails with ENOTTY; control ioctls on the same descriptor
    // still answer.
    bool queryFails = false;
    std::vector<FakeV4L2Control> controls;
};

class FakeV4L2
{
public:
    FakeV4L2()
    {
        // The pointer is set first so the static callbacks can reach this instance; a second live
        // fake would replace it, and destroying either one clears it.
        Self() = this;
        QDir(m_dir.path()).mkpath("dev");
        QDir(m_dir.path()).mkpath("sys/class/video4linux");
        // The table is static so the pointer handed to SetV4L2Calls stays valid after the
        // constructor returns; the brace order must match the member order of V4L2Calls.
        static const V4L2Calls calls = {Open, Close, Ioctl, Mmap, Munmap, Poll};
        SetV4L2Calls(&calls);
    }
    ~FakeV4L2()
    {
        // The table is withdrawn before the pointer is cleared; in the other order, a call
        // arriving in between would dereference a null Self().
        SetV4L2Calls(nullptr);
        Self() = nullptr;
    }

    // These roots stand in for /dev and /sys and are passed to the code under test.
    std::string devRoot() const { return m_dir.filePath("dev").toStdString(); }
    std::string sysRoot() const { return m_dir.filePath("sys").toStdString(); }

    // A node /dev/<node>; with USB ids (hex texts) its sysfs device sits in a
    // USB interface below a USB device holding idVendor and idProduct.
    void AddNode(const std::string &node, FakeV4L2Camera camera, const char *vendorHex = nullptr,
                 const char *productHex = nullptr)
    {
        // The empty file only makes the node exist; the full path is also the key Open looks up,
        // so the layer must open exactly this path.
        const QString dev = m_dir.filePath(QString::fromStdString("dev/" + node));
        QFile f(dev);
        f.open(QIODevice::WriteOnly);
        f.close();
        QDir root(m_dir.filePath("sys"));
        const QString cls = QString::fromStdString("class/video4linux/" + node);
        root.mkpath(cls);
        // The layout is class/video4linux/<node>/device linking to the interface folder inside the
        // USB device folder. For node video0, the link points to
        // devices/pci0000:00/usb1/1-video0/1-video0:1.0, and idVendor sits one level up.
        const QString usbDevice = QString::fromStdString("devices/pci0000:00/usb1/1-" + node);
        const QString iface = usbDevice + "/1-" + QString::fromStdString(node) + ":1.0";
        root.mkpath(iface);
        // Both ids must be given; if either is missing, the folders still exist but no id files
        // are written.
        if (vendorHex && productHex) {
            Write(root.filePath(usbDevice + "/idVendor"), vendorHex);
            Write(root.filePath(usbDevice + "/idProduct"), productHex);
        }
        QFile::link(root.filePath(iface), root.filePath(cls + "/device"));
        std::lock_guard<std::mutex> g(m_lock);
        // Adding the same node again replaces its camera, and descriptors already open on that
        // path then see the new one.
        m_cameras[dev.toStdString()] = std::move(camera);
    }

    // Control writes in order: (id, value).
    std::vector<std::pair<uint32_t, int32_t>> writes() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_writes;
    }
    int openDescriptors() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return int(m_open.size());
    }

private:
    // A function-local static gives all static callbacks a single shared pointer.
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
    // The flags are ignored. Descriptors come from a counter that only rises, so a closed
    // descriptor is never handed out again and stays invalid.
    static int Open(const char *path, int)
    {
        FakeV4L2 *s = Self();
        std::lock_guard<std::mutex> g(s->m_lock);
        if (!s->m_cameras.count(path)) {
            errno = ENOENT;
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
        // Closing an unknown or already closed descriptor sets EBADF; openDescriptors() lets tests
        // check that the layer closed what it opened.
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
        // An unknown descriptor fails with EBADF before the request is examined; a request not
        // handled below fails with ENOTTY.
        if (it == s->m_open.end())
            return errno = EBADF, -1;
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
            // With the NEXT flag, the control with the smallest id above the given one is chosen,
            // whatever the vector order. For ids {10, 5, 7}, a query of 0|NEXT returns 5, then
            // 5|NEXT returns 7, and 10|NEXT fails with EINVAL, which ends the enumeration.
            const bool next = q->id & V4L2_CTRL_FLAG_NEXT_CTRL;
            const uint32_t id = q->id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
            const FakeV4L2Control *found = nullptr;
            for (const auto &ctl : cam.controls)
                if (next ? ctl.id > id && (!found || ctl.id < found->id) : ctl.id == id)
                    found = &ctl;
            if (!found)
                return errno = EINVAL, -1;
            // Zeroing clears the reserved fields and the unused name bytes; copying at most size-1
            // bytes leaves a terminating zero.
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
            // The unsigned index is compared as an int against the signed minimum..maximum range.
            if (!ctl || int(m->index) < ctl->minimum || int(m->index) > ctl->maximum)
                return errno = EINVAL, -1;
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
            // Out-of-range values are refused and not logged, and step is not checked; only
            // accepted writes enter m_writes, in call order.
            if (!ctl || c->value < ctl->minimum || c->value > ctl->maximum)
                return errno = EINVAL, -1;
            ctl->value = c->value;
            s->m_writes.emplace_back(c->id, c->value);
            return 0;
        }
        default:
            return errno = ENOTTY, -1;
        }
    }
    // Mmap returns (void*)-1, the value of MAP_FAILED, and Munmap fails; Poll reports no ready
    // descriptor.
    static void *Mmap(void *, size_t, int, int, int, int64_t) { return reinterpret_cast<void *>(-1); }
    static int Munmap(void *, size_t) { return -1; }
    static int Poll(int, short, int) { return 0; }

    QTemporaryDir m_dir;
    mutable std::mutex m_lock;
    std::map<std::string, FakeV4L2Camera> m_cameras;        // guarded by m_lock
    std::map<int, std::string> m_open;                      // guarded by m_lock
    std::vector<std::pair<uint32_t, int32_t>> m_writes;     // guarded by m_lock
    // Descriptors start at 1000 and only increase.
    int m_nextFd = 1000;                                    // guarded by m_lock
};
