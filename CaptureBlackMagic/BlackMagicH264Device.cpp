#include "CaptureBlackMagic/BlackMagicH264Device.h"

BlackMagicH264Device::BlackMagicH264Device(IDeckLink *device, CComPtr<IBMDStreamingDeviceInput> input,
                                           CComPtr<IDeckLinkConfiguration> configuration, std::string name,
                                           std::string id)
    : m_Device(device), m_Input(std::move(input)), m_Configuration(std::move(configuration)),
      m_Name(std::move(name)), m_Id(std::move(id))
{
}

BlackMagicH264Device::~BlackMagicH264Device() = default;

std::string BlackMagicH264Device::GetId()
{
    return m_Id;
}

std::string BlackMagicH264Device::GetName()
{
    return m_Name;
}

void BlackMagicH264Device::DeviceModeChanged(unsigned mode)
{
    m_Mode.store(mode);
}

void BlackMagicH264Device::GetVideoInputs(std::vector<SVideoInputInfo> &) {}

bool BlackMagicH264Device::ActivateVideoInput(long long)
{
    return false;
}

long long BlackMagicH264Device::GetActiveVideoInput()
{
    return -1;
}

void BlackMagicH264Device::GetAudioInputs(std::vector<SAudioInputInfo> &) {}

bool BlackMagicH264Device::ActivateAudioInput(long long)
{
    return false;
}

long long BlackMagicH264Device::GetActiveAudioInput()
{
    return -1;
}

void BlackMagicH264Device::GetVideoInputMediaTypes(long long, MediaTypeList &types)
{
    types.clear();
}

bool BlackMagicH264Device::SetMediaType(MediaTypePtr)
{
    return false;
}

MediaTypePtr BlackMagicH264Device::GetMediaType()
{
    return {};
}

std::string BlackMagicH264Device::SerializeConfig()
{
    return {};
}

bool BlackMagicH264Device::UnserializeConfig(const char *, unsigned long)
{
    return false;
}

bool BlackMagicH264Device::Start()
{
    return false;
}

void BlackMagicH264Device::Stop() {}

bool BlackMagicH264Device::Started()
{
    return false;
}
