// The packed 8-bit grey bitmap the barcode toolkit scans.
#pragma once

#include "afx/globalmem.h"

namespace zebrin {

constexpr int kDibHeaderBytes = 40;
constexpr int kDibPaletteBytes = 1024;

// Row length of the bitmap: width bytes rounded up to a multiple of 4.
int DibStride(int width);
// A zero-filled movable block with header, grey palette and the rows stored
// bottom-up; null when the block cannot be had (or the size is beyond it).
HGLOBAL BuildGreyDib(const unsigned char* grey8, int width, int height);

}  // namespace zebrin
