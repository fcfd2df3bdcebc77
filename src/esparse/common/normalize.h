// Turning measured and coded values into the nominal ones that a host expects: display aspect
// from picture size and sample aspect ratio, and the standard frame rates and aspect ratios.
#pragma once

#include <cstdint>

#include "esparse/video/aspect.h"

namespace qx {

/// Greatest common divisor by repeated remainders; gcd(0, b) = b, and gcd(a, 0) = a.
int64_t ComputeGcd(int64_t a, int64_t b);

/// The display-aspect name of `Ratio`, kept while callers move to `Ratio`.
using AspectRatio = Ratio;

/// The display aspect of a picture of `width` x `height` with the sample aspect ratio
/// `sarWidth`:`sarHeight`: 4:3 and 16:9 when the ratio rounds down to 1.33 or 1.77, else the
/// reduced ratio (`ReduceRatio`). The products are formed in 64 bits. A picture without size gives
/// the sample aspect ratio itself; a sample aspect ratio of which only one side is 0 gives 1:1.
Ratio NormalizeAspectRatio(uint32_t width, uint32_t height, uint32_t sarWidth, uint32_t sarHeight);

/// 29.97, 30, 23.976, 59.94, 60 and 15 for rates measured close to them; others unchanged.
double SnapFrameRate(double fps);

/// 5:4, 4:3, 3:2, 16:9, 11:5, 9:4, 47:20, 64:27 and 12:5 for ratios close to them; others, and
/// any with a y of 0 or above INT32_MAX, unchanged.
Ratio SnapDisplayAspectRatio(Ratio aspect);

}  // namespace qx
