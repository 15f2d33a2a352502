/*
 * Builds format records for the device library's inputs. The constructor passes everything but the
 * library index on to StoredMediaType and keeps the index. GetFormat maps the library's image
 * format codes to picture formats; MMediaDevice uses it both to skip formats that have no picture
 * format and to describe the capture format at start.
 */
#include "capture/MMediaMediaType.h"

#include <utility>

MMediaMediaType::MMediaMediaType(int32_t index, std::string name, std::string srcFormatName,
                                 VideoFrame::Format format, int32_t width, int32_t height, int32_t ticksPerFrame,
                                 int32_t ticksPerSec, bool interlaced, bool has3D)
    : StoredMediaType(std::move(srcFormatName), std::move(name), format, width, height, ticksPerFrame, ticksPerSec,
                      interlaced, has3D),
      m_index(index)
{
}

VideoFrame::Format MMediaMediaType::GetFormat(uint32_t imageFormat)
{
    // Several codes share one picture format. Any code not listed gives NONE, which MMediaDevice
    // treats as unusable.
    switch (imageFormat) {
    case 0x10000000:
        return VideoFrame::RGB24;
    case 0x10008000:
        return VideoFrame::RGB32;
    case 0x10550000:
    case 0x10550001:
    case 0x10550002:
    case 0x10550003:
        return VideoFrame::YUVS422;
    case 0x40550010:
        return VideoFrame::UYVY;
    case 0x40550011: // the Rec. 709 form of 8-bit 4:2:2
        return VideoFrame::HDYC;
    case 0x40550012:
    case 0x40550013:
        return VideoFrame::UYVY;
    case 0x40550100:
    case 0x40550101:
    case 0x40550102:
    case 0x40550103:
        return VideoFrame::V210;
    default:
        return VideoFrame::NONE;
    }
}
