// Two small operations on image files.
#pragma once

#include <vector>

#include "afx/cstring.h"

// Cuts the rectangle (left, top)-(right, bottom) out of the source image and
// writes it to `target` in the format its extension names, keeping the
// source's pixel format; parts outside the source are black. When the source
// does not load, string 61296 goes into `messages` and nothing is written.
// False when nothing was written.
bool SaveImageRegion(CString source, CString target, int left, int top, int right, int bottom,
                     std::vector<CString>* messages = nullptr);

// Turns the image file by 180 degrees and saves it over itself in the format
// it was loaded in (found from the content, not the name). The file is
// replaced only once the turned image is written completely. False on
// failure (the file is then unchanged).
bool RotateImageFile180(CString path);
