#pragma once
// Where a track position lands on the overview's canvas.

namespace overview {

/**
    The pixel of position on a span of width pixels that shows a track of length samples,
    before rounding. Computed in double: width times a position of a long track does not
    fit 32 bits. Callers skip the drawing when the length is not above 0.
*/
inline double pixelOf(int position, int length, double width)
{
    return width * double(position) / double(length);
}

} // namespace overview
