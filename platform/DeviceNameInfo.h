#pragma once
// DeviceNameInfo: one system capture device as the device lists name it: a
// group name (a Matrox box with several inputs), its inputs, the input in use
// and the "#" tail cut from its display name. A value type, copied freely.
// It sits here, below the capture layer, because the device objects that open
// a listed device take it as it is.

#include <cstdint>
#include <string>
#include <vector>

// The kind argument of the device functions.
enum DeviceType : int32_t { DEVICE_VIDEO = 0, DEVICE_AUDIO = 1 };

struct DeviceNameInfo
{
    struct DevInputInfo
    {
        std::string m_devClass;  // model id; "my_empty" when the system gives none
        std::string m_devName;   // display name, without its "#" tail (Matrox inputs keep it)
        std::string m_devGroup;  // a Matrox input's box name, else empty
        uint32_t m_pixelFormat = 0; // four-character code to ask for; 0 the device's own
        uint32_t m_width = 0;
        uint32_t m_height = 0;
    };

    DeviceNameInfo() = default;
    DeviceNameInfo(const std::string &devClass, const std::string &devName, const std::string &devGroup)
        : m_inputs{DevInputInfo{devClass, devName, devGroup}}
    {
    }

    std::string m_name;                // a grouping device's own name, else empty
    std::vector<DevInputInfo> m_inputs; // at least one
    int32_t m_activeInput = 0;
    std::string m_nameSuffix;          // e.g. " #2"; empty when the name has no "#"

    // The input in use; a record without inputs (never made by a list)
    // answers an empty one.
    const DevInputInfo &ActiveInput() const
    {
        static const DevInputInfo none;
        return (m_activeInput >= 0 && size_t(m_activeInput) < m_inputs.size()) ? m_inputs[size_t(m_activeInput)] : none;
    }
    // m_name when set, else the active input's name.
    std::string DisplayName() const { return m_name.empty() ? ActiveInput().m_devName : m_name; }
    // Same device: equal class and name of the active inputs, byte for byte.
    bool SameDevice(const DeviceNameInfo &other) const
    {
        return ActiveInput().m_devClass == other.ActiveInput().m_devClass
               && ActiveInput().m_devName == other.ActiveInput().m_devName;
    }
};
