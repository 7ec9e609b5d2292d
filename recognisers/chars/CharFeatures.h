// Feature extraction of the digit classifier: cleaning, cropping, size
// normalisation, thinning and the four feature vectors the networks read.
// Shared by the Tesslar library and the weight trainer, which must compute
// exactly the same features.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesslar {

// One byte per pixel, rows from the top; 0 is background, anything else ink.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> px;

    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), px(static_cast<std::size_t>(w) * h, 0) {}
    uint8_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return px[static_cast<std::size_t>(y) * width + x];
    }
    uint8_t& ref(int x, int y) { return px[static_cast<std::size_t>(y) * width + x]; }
};

constexpr int kGridFeatures = 64;        // F1
constexpr int kContourFeatures = 60;     // F2
constexpr int kPeripheralFeatures = 64;  // F3
constexpr int kSkeletonFeatures = 60;    // F4

struct Features {
    uint8_t grid[kGridFeatures] = {};
    uint8_t contour[kContourFeatures] = {};
    uint8_t peripheral[kPeripheralFeatures] = {};
    uint8_t skeleton[kSkeletonFeatures] = {};
};

// The normalisation counters are 16-bit; larger bitmaps are refused.
bool IsBitmapSizeSupported(int width, int height);

void Smooth(Bitmap& bmp);
void CropToInk(Bitmap& bmp);
void Normalise(Bitmap& bmp, int targetWidth, int targetHeight);
void Thin(Bitmap& bmp);
// Four flags: horizontal, vertical, rising diagonal, falling diagonal.
void DirectionFlags(const Bitmap& bmp, int x, int y, uint8_t flags[4]);

void GridDensity(const Bitmap& thinned32, uint8_t out[kGridFeatures]);
// Replaces the ink of the bitmap by contour codes (value = code + 2).
void MarkContourCodes(Bitmap& bmp);
void ContourFeature(const Bitmap& coded, uint8_t out[kContourFeatures]);
void PeripheralDirections(const Bitmap& thinned, uint8_t out[kPeripheralFeatures]);
void SkeletonDirections(const Bitmap& thinned, uint8_t out[kSkeletonFeatures]);

// The whole pipeline from the caller's bitmap (non-zero = ink) to the four vectors.
Features ComputeFeatures(const uint8_t* pixels, int width, int height);

}  // namespace tesslar
