#pragma once
// ColorCorrectionCommander: the user's colour correction (luma gain, chroma
// gain and hue rotation) applied in place to the programme picture as one
// 3 x 3 matrix per pixel. Until the first ColorCorrectionSettingsCmd pictures
// pass unchanged.
// Pins: in 0 -> out 0; other pins pass unchanged on the same number.
// Thread: pictures on the processor wrapper's thread, the command on the
// main thread. m_lock guards the matrix and the pending flags only; the
// transforms are loaded and run on the picture thread alone.

#include "Control/CommandTarget.h"
#include "Control/Sync.h"
#include "ImageProcessing/Matrix3x3.h"
#include "ImageProcessing/PixelTransform.h"

class Command;

// M = A^-1 * S * A over the pixel (B, G, R): A takes it to (Y, B - Y, R - Y)
// with the weights, S scales Y by lumaGain and turns and scales the chroma
// pair. The identity for gains 1 and angle 0.
template <typename T>
void CalcColorAdjustment_BGR(CMatrix3x3<T> &matrix, T kb, T kg, T kr, T lumaGain, T chromaGain, T angle);

class ColorCorrectionCommander : public CommandTarget
{
public:
    ColorCorrectionCommander(CommandTarget *parent, const char *name);
    ~ColorCorrectionCommander() override;

    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void OnStopCommandPacket() override;
    void OnStartCommandPacket(Packet *packet) override;

private:
    Mutex m_lock;
    CMatrix3x3<double> m_matrix;  // guarded by m_lock
    bool m_pending32 = false;     // guarded by m_lock
    bool m_pending24 = false;     // guarded by m_lock
    CPixelTransformBgra32 m_transform32; // picture thread
    CPixelTransformBgr24 m_transform24;  // picture thread
};
