/*
 * Builds a red-cyan anaglyph one row at a time. Each source row is turned into linear 16-bit
 * triples in a per-thread buffer and multiplied by its eye's fixed 3x3 matrix. The two results are
 * added into the left buffer, which then goes back to 8-bit gamma codes in the destination row.
 * Both matrix transforms are built once, on the first call, and the transform method is picked
 * once per call and applied through a member pointer.
 */
#include "ImageProcessing/Anaglyph.h"

#include "ImageProcessing/BufferSum.h"
#include "ImageProcessing/Gamma.h"
#include "ImageProcessing/LinearTransform.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Dubois's least-squares red-cyan projection, 16384 = 1.0, in blue, green,
// red order: rows are output components, columns input components.
constexpr std::int16_t kLeftEye[3][3] = {
    {-279, -819, -786},
    {-393, -1016, -1016},
    {2687, 7356, 7160},
};
constexpr std::int16_t kRightEye[3][3] = {
    {20218, -1524, -426},
    {147, 12468, 6177},
    {-115, -524, -180},
};

// Holds both eyes' transforms so a single static object builds them together.
struct EyeTransforms {
    CLinearTransformInt16x3 left{kLeftEye};
    CLinearTransformInt16x3 right{kRightEye};
};

const EyeTransforms &Eyes()
{
    // A function-local static is built once, on first use; C++ makes that first build thread-safe.
    static const EyeTransforms eyes;
    return eyes;
}

} // namespace

extern "C" {

void AnaglyphFrom2Bgr(void *img, int imgExtraBytes, unsigned long imgRowBytes,
                      const void *imgLeft, int imgLeftExtraBytes, long imgLeftRowBytes,
                      const void *imgRight, int imgRightExtraBytes, long imgRightRowBytes,
                      int width, int height)
{
    using std::abs;
    // Fetched before the size checks, so the first call builds the transforms even if it then
    // returns early.
    const EyeTransforms &eyes = Eyes();
    if (width <= 0 || height <= 0)
        return;
    // Source row lengths are compared by magnitude, since a negative length only means the rows
    // run upward.
    const bool rowsHoldWidth = width*3 <= (ptrdiff_t)imgRowBytes && width*3 <= abs(imgLeftRowBytes) && width*3 <= abs(imgRightRowBytes);
    assert(width*3 <= (ptrdiff_t)imgRowBytes && width*3 <= abs(imgLeftRowBytes) && width*3 <= abs(imgRightRowBytes));
    if (!rowsHoldWidth)
        return;

    // Two linear rows of width triples; kept per thread so a steady stream of
    // frames allocates nothing.
    thread_local std::vector<short> rows;
    // For example, width 640 gives 1920 values, so the buffer needs 3840 shorts. It is never
    // shrunk.
    const std::size_t values = static_cast<std::size_t>(width) * 3;
    if (rows.size() < values * 2)
        rows.resize(values * 2);
    short *const leftLinear = rows.data();
    // The right eye's row fills the second half, just past the left eye's values.
    short *const rightLinear = rows.data() + values;

    const CLinearTransformInt16x3::TransformMember transform = CLinearTransformInt16x3::ChosenTransform();
    auto *dst = static_cast<std::uint8_t *>(img);
    auto *left = static_cast<const std::uint8_t *>(imgLeft);
    auto *right = static_cast<const std::uint8_t *>(imgRight);
    for (int r = 0; r < height; ++r) {
        // Row r starts at r times the row length, so a negative length walks upward from the given
        // start.
        BTGamma8x3PadToLinearInt16x3(leftLinear, left + r * imgLeftRowBytes, imgLeftExtraBytes, width);
        (eyes.left.*transform)(leftLinear, static_cast<unsigned long>(width));
        BTGamma8x3PadToLinearInt16x3(rightLinear, right + r * imgRightRowBytes, imgRightExtraBytes, width);
        (eyes.right.*transform)(rightLinear, static_cast<unsigned long>(width));
        // The products are a quarter of the true values: the sum is brought
        // back to scale and into 0..32767.
        Int16BufAdd4(leftLinear, rightLinear, values);
        // The offset is computed as ptrdiff_t because imgRowBytes is unsigned long.
        LinearInt16x3ToBTGamma8x3Pad(dst + static_cast<std::ptrdiff_t>(r) * static_cast<std::ptrdiff_t>(imgRowBytes),
                                     imgExtraBytes, leftLinear, width);
    }
}

}
