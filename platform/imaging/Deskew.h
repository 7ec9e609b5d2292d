// Deskewing of page images: the skew is the angle that makes the page's
// rows of print (lines, boxes, text) horizontal.
#pragma once

#include "platform/imaging/Image.h"

namespace imaging {

// The page's skew in degrees (the rotation that straightens it, as
// cv::getRotationMatrix2D counts it), searched within +-5 degrees.
double EstimateSkewDegrees(const cv::Mat& page);
// A straightened copy; the area rotated in is white. Null for an empty image.
ImagePtr DeskewImage(const Image& image, double* angle = nullptr);

}  // namespace imaging
