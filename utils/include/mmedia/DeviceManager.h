#pragma once

// The entry of the device library: a device manager learns which devices
// exist, reports plugged and unplugged devices to one observer and opens a
// device by its path ("scheme://rest"; the only scheme is "decklink").

#include <stdexcept>
#include <string>

namespace mmedia {

class ICaptureDevice;
class IStreamingDevice;

class IDeviceManager
{
public:
    // Notices come on the thread that scans (the creating thread for the
    // first scan, a library worker afterwards), never with a lock held, so an
    // observer may open the reported device from inside OnDevicePlugged. The
    // texts are valid only during the call.
    class IObserver
    {
    public:
        virtual void OnDevicePlugged(IDeviceManager *manager, const char *path, unsigned int flags,
                                     const wchar_t *name) = 0;
        virtual void OnDeviceUnplugged(const char *path) = 0;

    protected:
        ~IObserver() = default;
    };

    virtual void Release() = 0;
    // The caller receives the device's one reference. Throws CDeviceNotExist
    // "no such multimedia device" for an unknown scheme or path.
    virtual ICaptureDevice *OpenCaptureDevice(const char *path) = 0;
    virtual IStreamingDevice *OpenStreamingDevice(const char *path) = 0;

protected:
    ~IDeviceManager() = default;
};

// A reference-counted manager.
class ISharedDeviceManager : public IDeviceManager
{
public:
    virtual ISharedDeviceManager *Retain() = 0;

protected:
    ~ISharedDeviceManager() = default;
};

// A device that is not available.
class CDeviceNA : public std::runtime_error
{
public:
    explicit CDeviceNA(const std::string &text) : std::runtime_error(text) {}
};

class CDeviceNotExist : public CDeviceNA
{
public:
    explicit CDeviceNotExist(const std::string &text) : CDeviceNA(text) {}
};

// Creates the manager; its first scan and plug notices have happened when it
// returns. It never fails for want of devices or a driver: it keeps scanning
// once a second. End it with Release(); the observer must outlive it.
IDeviceManager *CreateDeviceManager(IDeviceManager::IObserver *observer);

} // namespace mmedia
