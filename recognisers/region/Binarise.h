// The two binarisation rules of the region recognisers and the 3 x 3
// dilation. Binarised images hold 0 (black) and 255 (white) and are kind 1.
#pragma once

#include "recognisers/region/RegionImage.h"

namespace recog {

constexpr uint8_t kBlack = 0;
constexpr uint8_t kWhite = 255;

// Otsu threshold of a one-channel image, plus 10 (unless that reaches 255).
int OtsuThreshold(const Image& grey);
// Colour is first turned grey; black where grey < 200 and grey <= threshold.
// Returns the threshold used.
int BinariseOtsu(Image& img);

// The valley between the two main peaks of the grey histogram, or -1 when
// the histogram has no second peak.
int FindBinaryThreshold(const Image& grey);
// Black where grey < 200 and below the valley; all white when there is none.
void BinariseByHistogram(Image& img);

// Every non-white pixel makes its 3 x 3 neighbourhood black.
Image Dilate(const Image& bin);
int CountDark(const Image& bin, const Rect& r);

}  // namespace recog
