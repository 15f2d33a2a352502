/*
 * Applies a colour adjustment in place to RGB32 and RGB24 video frames arriving on pin 0. A
 * settings command builds a 3 x 3 matrix under m_lock and flags it pending for each format. The
 * clock thread adopts it into the matching transform at that format's next frame. Every other
 * packet, and any frame that fails the size check, passes on unchanged.
 */
#include "Commanders/video/ColorCorrectionCommander.h"

#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/VideoFrame.h"
#include "Control/commands/VideoCommands.h"

#include <cmath>
#include <typeinfo>

namespace {

// Row-major 3 x 3 product helpers; the pixel matrix stores row i (output
// component i) as the members x0i, x1i, x2i.
using Rows = double[3][3];

// Writes out as a times b; out must not alias a or b, because its entries are written while both
// are still being read.
void Multiply(const Rows &a, const Rows &b, Rows &out)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

} // namespace

// Builds inverse(A) x S x A. A takes B, G, R to luma Y = kb B + kg G + kr R and to the differences
// B - Y and R - Y. S scales Y by y and turns the difference plane by angle while scaling it by c.
// With y = 1, c = 1 and angle 0, S and the result are both the identity.
template <typename T>
void CalcColorAdjustment_BGR(CMatrix3x3<T> &matrix, T kb, T kg, T kr, T y, T c, T angle)
{
    const Rows a = {{double(kb), double(kg), double(kr)},
                    {1.0 - double(kb), -double(kg), -double(kr)},
                    {-double(kb), -double(kg), 1.0 - double(kr)}};
    const double cs = double(c) * std::cos(double(angle));
    const double sn = double(c) * std::sin(double(angle));
    const Rows s = {{double(y), 0, 0}, {0, cs, -sn}, {0, sn, cs}};
    // Inverse by the adjugate over the determinant.
    Rows inv;
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    inv[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    inv[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    inv[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    Rows sa, m;
    Multiply(s, a, sa);
    Multiply(inv, sa, m);
    matrix.x00 = T(m[0][0]);
    matrix.x10 = T(m[0][1]);
    matrix.x20 = T(m[0][2]);
    matrix.x01 = T(m[1][0]);
    matrix.x11 = T(m[1][1]);
    matrix.x21 = T(m[1][2]);
    matrix.x02 = T(m[2][0]);
    matrix.x12 = T(m[2][1]);
    matrix.x22 = T(m[2][2]);
}

template void CalcColorAdjustment_BGR<double>(CMatrix3x3<double> &, double, double, double, double, double, double);

ColorCorrectionCommander::ColorCorrectionCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false), m_matrix{1, 0, 0, 0, 1, 0, 0, 0, 1}
{
    setKind(node_kind::ColorCorrectionCommander);
}

ColorCorrectionCommander::~ColorCorrectionCommander() = default;

void ColorCorrectionCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("ColorCorrectionCommander::OnStartCommandPacket");
    CommandTarget::OnStartCommandPacket(packet);
}

void ColorCorrectionCommander::OnStopCommandPacket()
{
    DebugLog("ColorCorrectionCommander::OnStopCommandPacket");
    CommandTarget::OnStopCommandPacket();
}

void ColorCorrectionCommander::execCommand(Command *cmd)
{
    if (cmd->type() != cmd_id::ColorCorrectionSettingsCmd)
        return;
    const auto *settings = static_cast<const ColorCorrectionSettingsCmd *>(cmd);
    double kb, kg, kr;
    // Standard 0 takes the BT.601 luma weights and 1 the BT.709 ones; any other value leaves the
    // current matrix untouched.
    if (settings->m_lumaStandard == 0) {
        kb = 0.114, kg = 0.587, kr = 0.299;
    } else if (settings->m_lumaStandard == 1) {
        kb = 0.0722, kg = 0.7152, kr = 0.2126;
    } else {
        return;
    }
    CMatrix3x3<double> matrix;
    CalcColorAdjustment_BGR<double>(matrix, kb, kg, kr, settings->m_lumaGain, settings->m_chromaGain,
                                    settings->m_hueAngle);
    // The matrix is computed outside the lock and only stored under it, so a frame never sees a
    // half-written matrix.
    MutexLocker lock(m_lock);
    m_matrix = matrix;
    m_pending32 = true;
    m_pending24 = true;
}

void ColorCorrectionCommander::ReceivePacket(Packet *packet, int inPin)
{
    if (!isStarted()) {
        DebugLog("%s::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)", typeid(*this).name());
        delete packet;
        return;
    }
    if (inPin != 0 || packet->GetType() != Packet::PAK_VIDEO) {
        SendPacket(packet, inPin);
        return;
    }
    auto *frame = static_cast<VideoFrame *>(packet);
    const bool is32 = frame->m_format == VideoFrame::RGB32;
    if (is32 || frame->m_format == VideoFrame::RGB24) {
        {
            MutexLocker lock(m_lock);
            // Each format keeps its own flag, so a matrix set while only RGB24 frames arrive still
            // reaches the RGB32 transform at its first frame.
            bool &pending = is32 ? m_pending32 : m_pending24;
            if (pending) {
                if (is32)
                    m_transform32.SetMatrix(m_matrix);
                else
                    m_transform24.SetMatrix(m_matrix);
                pending = false;
            }
        }
        // The transform walks height rows of bytes_per_line bytes, so the buffer must hold them
        // all and each row must fit width pixels; 1080 rows of 7680 bytes need 8294400 bytes.
        const int64_t need = int64_t(frame->m_bytes_per_line) * frame->m_height;
        if (frame->m_width > 0 && frame->m_height > 0 && frame->m_bytes_per_line >= VideoFrame::RowBytes(frame->m_format, frame->m_width) &&
            need <= int64_t(frame->GetSize())) {
            if (is32)
                m_transform32.Transform(frame->GetData(), frame->m_width, frame->m_height, frame->m_bytes_per_line);
            else
                m_transform24.Transform(frame->GetData(), frame->m_width, frame->m_height, frame->m_bytes_per_line);
        }
    }
    SendPacket(frame, 0);
}
