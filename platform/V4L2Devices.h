#pragma once
// The V4L2 capture nodes under a /dev folder, named by the driver's card
// name, with the USB vendor and product ids read from sysfs. Both roots are
// given so tests can list a fake tree; the calls go through V4L2().

#include "platform/CaptureDeviceSource.h"

#include <string>
#include <vector>

struct V4L2DeviceRoots
{
    std::string dev = "/dev";
    std::string sys = "/sys";
};

// Every "video<N>" node that opens and reports video capture, in the order of
// N. uniqueId is the node's path, modelId "VendorID_<dec> ProductID_<dec>"
// when a USB device sits above the node in sysfs, else empty.
std::vector<PlatformCaptureDevice> ListV4L2Cameras(const V4L2DeviceRoots &roots);

// "VendorID_<dec> ProductID_<dec>" from the hexadecimal sysfs texts, empty
// when either is not a number.
std::string UsbModelId(const std::string &vendorHex, const std::string &productHex);
