#pragma once
// One H.264 recorder, listed by BlackMagicH264DeviceEnumerator. It holds its
// own references on the recorder's streaming input and configuration, keeps
// the id it was given for its whole life, and hears the recorder's mode
// notices. Capturing from it is not built yet: it offers no inputs and
// refuses Start.

#include "capture/CaptureDevBase.h"
#include "platform/DeckLinkAPI.h"
#include "tools/CComPtr.h"

#include <atomic>
#include <string>

class BlackMagicH264Device : public CaptureDevBase
{
public:
    BlackMagicH264Device(IDeckLink *device, CComPtr<IBMDStreamingDeviceInput> input,
                         CComPtr<IDeckLinkConfiguration> configuration, std::string name, std::string id);
    ~BlackMagicH264Device() override;

    std::string GetId() override;
    std::string GetName() override;
    // The recorder's mode ('idle', 'enco', 'stop', 'munk'); any thread.
    void DeviceModeChanged(unsigned mode);
    unsigned DeviceMode() const { return m_Mode.load(); }

    void GetVideoInputs(std::vector<SVideoInputInfo> &inputs) override;
    bool ActivateVideoInput(long long id) override;
    long long GetActiveVideoInput() override;
    void GetAudioInputs(std::vector<SAudioInputInfo> &inputs) override;
    bool ActivateAudioInput(long long id) override;
    long long GetActiveAudioInput() override;
    void GetVideoInputMediaTypes(long long id, MediaTypeList &types) override;
    bool SetMediaType(MediaTypePtr type) override;
    MediaTypePtr GetMediaType() override;
    std::string SerializeConfig() override;
    bool UnserializeConfig(const char *text, unsigned long length) override;
    bool Start() override;
    void Stop() override;
    bool Started() override;

private:
    IDeckLink *m_Device; // identity only, no reference
    CComPtr<IBMDStreamingDeviceInput> m_Input;
    CComPtr<IDeckLinkConfiguration> m_Configuration;
    const std::string m_Name;
    const std::string m_Id;
    std::atomic<unsigned> m_Mode{bmdStreamingDeviceUnknown};
};
