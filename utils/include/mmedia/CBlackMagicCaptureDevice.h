#pragma once

#include "base/NoCopy.h"
#include "base/SharedObj.h"
#include "decklink/Capture.h"
#include "mmedia/CaptureDevice.h"
#include "mmedia/DeckLinkMediaTypes.h"

#include <atomic>
#include <string>
#include <vector>

namespace mmedia {

// One DeckLink card or sub-device as a capture device. Opening asks the card
// for its connectors, each connector's media types and audio sources; the
// lists never change afterwards. Each input keeps its own selections.
//
// Threads: the operations run on the caller's thread and must not be called
// concurrently; Retain/Release may come from any thread. The adapter runs on
// the card's input thread and passes the card's buffers, uncopied.
class CBlackMagicCaptureDevice : public ICaptureDevice, private base::CNoCopy
{
public:
    typedef SDeckLinkVideoMode SVideoMode;

    struct SAudioInput
    {
        std::string name;      // "Embedded", "AES/EBU" or "Analog"
        uint32_t connection;   // embd, "aes ", anlg
        uint32_t sampleType;   // 32 or 16
        uint32_t sampleRate;   // 48000
        SAudioParams params;
    };

    struct SInput
    {
        std::string name;
        uint32_t connection; // the connector's bit
        std::vector<SVideoMode> mediaTypes; // never empty
        std::vector<SAudioInput> audioSources;
        int32_t currentMediaType = 0;
        int32_t currentAudioSource = -1; // negative: none
    };

    // Adapts the capture's observer calls to plain buffers.
    class CObserver : public decklink::IVideoAudioObserver
    {
    public:
        void OnVideoFrame(long long time, IDeckLinkVideoFrame *pVideoFrm) override;
        void OnStopped() override;
        void OnAudioPacket(long long time, IDeckLinkAudioInputPacket *pAudioPacket) override;
        void Set(ICaptureDevice::IObserver *observer, bool rightEye);

    private:
        std::atomic<ICaptureDevice::IObserver *> m_pObserver{nullptr}; // null while not capturing
        std::atomic<bool> m_RightEye{false};
    };

    // A new device with its own reference to the card; the caller owns the
    // device's one reference. Throws what opening throws.
    static CBlackMagicCaptureDevice *Create(base::CSharedComObj<IDeckLink> deckLink);

    explicit CBlackMagicCaptureDevice(base::CSharedComObj<IDeckLink> deckLink);

    ICaptureDevice *Retain() override;
    void Release() override;
    int GetInputsCount() const override;
    void GetInputInfo(int index, std::string &name) const override;
    int GetInput() const override;
    void SetInput(int index) override;
    int GetCurrentInputMediaTypesCount() const override;
    void GetCurrentInputMediaTypeInfo(int index, std::string &name, std::string &formatName) const override;
    int GetCurrentInputMediaType() const override;
    void SetCurrentInputMediaType(int index) override;
    int GetCurrentInputAudioSourcesCount() const override;
    void GetCurrentInputAudioSourceInfo(int index, std::string &name) const override;
    int GetCurrentInputAudioSource() const override;
    void SetCurrentInputAudioSource(int index) override;
    void GetCaptureVideoParams(SVideoParams &params) const override;
    void GetCaptureAudioParams(SAudioParams &params) const override;
    // Throws std::logic_error while a capture runs (stop first).
    void StartCapture(IObserver *observer) override;
    void StopCapture() override;

protected:
    ~CBlackMagicCaptureDevice() override;

private:
    void AddInput(IDeckLinkInput *input, uint32_t connection, const char *name);
    void TryAudioSource(IDeckLinkInput *input, uint32_t connection, const char *name, std::vector<SAudioInput> &out);
    const SInput &Current() const { return m_Inputs[static_cast<size_t>(m_CurrentInput)]; }

    CObserver m_Observer;
    std::atomic<int32_t> m_RefCount{1};
    base::CSharedComObj<IDeckLink> m_DeckLink;
    base::CSharedComObj<IDeckLinkConfiguration> m_Configuration;
    std::vector<SInput> m_Inputs;
    int32_t m_CurrentInput = 0;
    decklink::ICapture *m_pCapture = nullptr; // null while not capturing
};

} // namespace mmedia
