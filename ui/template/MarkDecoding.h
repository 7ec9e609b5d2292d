// Small decoding and image functions of recognition and review: mark bits
// to option labels, letters or a number; joining two images; an image for
// display; and the mark-state record of the review canvas. They keep no
// state and may be called from any thread.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "afx/cstring.h"
#include "afx/geometry.h"

class CLump;
class CxImage;

// Mark bits: one character per option or digit position, "1" = marked.

// The labels of the marked positions, in order (as far as both reach).
CString DecodeMarkedOptions(CString bits, std::vector<CString> labels);
// The character first + i (low 8 bits) for every marked position i.
CString DecodeMarkedLetters(CString bits, int first);
// The bits read as a base-2 number, first character most significant; 0 for
// empty bits. -1 when the value does not fit an int (a "1" worth 2^31 or more).
int MarkBitsToNumber(CString bits);

// Joins two 8-bit grey images on a white ground, one below the other
// (sideBySide 0) or side by side. Both empty: an empty image. Colour or
// other depths are turned to 8-bit grey first.
cv::Mat ConcatImages(cv::Mat first, cv::Mat second, int sideBySide);

// Puts the image into out as a BMP-decoded CxImage; always 1.
int MatToCxImage(CxImage* out, const cv::Mat& image);

// One region of a sheet on the review canvas with its bubbles and marks.
struct CLumpMarkState {
    CLump* lump = nullptr;
    int index = 0;
    std::vector<CRect> bubbles;
    std::vector<int> marks;
    int isNormal = 0;
    int kind = 0;
};
