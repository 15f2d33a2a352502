/*
 * Lists V4L2 capture nodes by scanning the dev folder for video<N> names, sorting them by N,
 * opening each through V4L2() to ask VIDIOC_QUERYCAP, and keeping those that capture video. The
 * USB ids of each kept node come from walking up its sysfs device link.
 */
#include "platform/V4L2Devices.h"

#include "platform/V4L2Calls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/videodev2.h>

namespace {

std::string ReadLine(const std::string &path)
{
    std::ifstream f(path);
    std::string line;
    if (f)
        std::getline(f, line);
    return line;
}

// The node's USB ids: the first folder at or above the node's "device" link
// that holds idVendor and idProduct, no higher than the sysfs root.
std::string ModelIdOf(const std::string &sysRoot, const std::string &node)
{
    char resolved[PATH_MAX];
    const std::string link = sysRoot + "/class/video4linux/" + node + "/device";
    // realpath resolves the whole symlink chain, so the walk below climbs the real device folders.
    if (!realpath(link.c_str(), resolved))
        return {};
    char rootResolved[PATH_MAX];
    const std::string root = realpath(sysRoot.c_str(), rootResolved) ? std::string(rootResolved) : sysRoot;
    std::string dir = resolved;
    // Each pass drops the last path part. The walk stops after eight levels, or when the path no
    // longer lies below the resolved root, which gives an empty id.
    for (int depth = 0; depth < 8 && dir.size() > root.size() && dir.compare(0, root.size(), root) == 0; ++depth) {
        const std::string vendor = ReadLine(dir + "/idVendor");
        const std::string product = ReadLine(dir + "/idProduct");
        if (!vendor.empty() && !product.empty())
            return UsbModelId(vendor, product);
        dir = dir.substr(0, dir.find_last_of('/'));
    }
    return {};
}

int NodeNumber(const char *name)
{
    // video12 gives 12, while "video" or "video1a" gives -1, because strtol must consume
    // everything after the prefix.
    if (std::strncmp(name, "video", 5) != 0 || !name[5])
        return -1;
    char *end = nullptr;
    const long n = std::strtol(name + 5, &end, 10);
    return (*end || n < 0 || n > INT_MAX) ? -1 : int(n);
}

} // namespace

std::string UsbModelId(const std::string &vendorHex, const std::string &productHex)
{
    char *end = nullptr;
    const unsigned long vendor = std::strtoul(vendorHex.c_str(), &end, 16);
    if (vendorHex.empty() || *end)
        return {};
    const unsigned long product = std::strtoul(productHex.c_str(), &end, 16);
    if (productHex.empty() || *end)
        return {};
    // Both ids are printed in decimal: the texts "00ff" and "0a10" give "VendorID_255
    // ProductID_2576".
    return "VendorID_" + std::to_string(vendor) + " ProductID_" + std::to_string(product);
}

std::vector<PlatformCaptureDevice> ListV4L2Cameras(const V4L2DeviceRoots &roots)
{
    std::vector<std::pair<int, std::string>> nodes;
    if (DIR *d = opendir(roots.dev.c_str())) {
        while (dirent *e = readdir(d)) {
            const int n = NodeNumber(e->d_name);
            if (n >= 0)
                nodes.emplace_back(n, e->d_name);
        }
        closedir(d);
    }
    // Sorting the (number, name) pairs puts video2 before video10, which a sort by name would not.
    std::sort(nodes.begin(), nodes.end());

    std::vector<PlatformCaptureDevice> out;
    const V4L2Calls &v4l2 = V4L2();
    for (const auto &[n, node] : nodes) {
        const std::string path = roots.dev + "/" + node;
        const int fd = v4l2.open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0)
            continue;
        v4l2_capability cap{};
        const bool ok = v4l2.ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
        v4l2.close(fd);
        if (!ok)
            continue;
        // A camera has several nodes (metadata beside the picture); only the
        // one that captures pictures is a device.
        const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE))
            continue;
        const std::string card(reinterpret_cast<const char *>(cap.card), strnlen(reinterpret_cast<const char *>(cap.card), sizeof cap.card));
        out.push_back({path, ModelIdOf(roots.sys, node), card});
    }
    return out;
}
