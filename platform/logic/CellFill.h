// Reading one bubble: how far it is filled, and the rules about rings and
// strokes through it that the page applies per bubble.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "logic/Engine.h"

// Hidden: shared by the library's own files only, and so not interposable
// (calls within a file may still be inlined).
#pragma GCC visibility push(hidden)
namespace sheetread {

// Share of a bubble's width or height that a dot (a stray point, blurred by
// the scan) stays under.
constexpr int kDotReach = 50;
// Percent of a bubble's area that a dot reading darker than the template
// stays under; a light fill darkens more of it, a tick or a half fill spans it.
constexpr int kDotArea = 10;
// What the scan's noise and a stroke's blurred edge darken blank paper by
// on average, as a share of full darkness, stays under this; a light fill
// greys it more.
constexpr float kPaperNoise = 0.1f;
// A pixel around a bubble is marked when it reads this much darker than the
// template near it; a bubble is doubted when marked pixels come to this share
// of its size more than on the block's blank bubbles.
constexpr float kDarkerThanPrint = 0.3f;
constexpr float kDarkerThanBlank = 0.1f;
// In a tinted block, a mark reads this share of the way from the tint to a
// full mark darker than the tint at least (erasure leaves less), over this
// percent of the bubble's clear paper on every side of its centre: a fill
// covers it all round, where a dot leaves one side at least mostly clear.
constexpr float kOverTint = 0.25f;
constexpr int kTintDarkened = 80;

// Over the places of a bubble's free part that the template reads as paper
// (clear of its print and the print's blurred edge): how many there are,
// how many read clearly darker than the template, and by how much they
// read darker on average, as a share of full darkness.
struct FreePaper {
    int places = 0, darkened = 0;
    float darker = 0.0f;
    cv::Rect box;  // that the places span, in the cell's rect
};

// Where nothing encloses a bubble (a letter printed alone) the answer may be
// a ring drawn round it. Such a ring is what reads clearly darker than the
// template round the bubble (its box and margin, see PreparedCell::around),
// out past half its size, where one piece of it (joined across a pixel's
// gap) turns round the centre nearly all the way: it holds kLoopPlaces
// places in all but kLoopGap of kLoopSectors directions, and the paper
// within half the bubble stays clear (kLoopInnerDark percent of it darker at
// most). One straight stroke turns through half the directions at most, a
// dot stays in the middle, a fill darkens the middle too (the rules before
// read it), print heavier than the template's darkens the paper next to the
// letter inside as well as round it, and the neighbours' marks spilling into
// the margin lie in pieces of their own.
constexpr int kLoopSectors = 24;
constexpr int kLoopGap = 4;
constexpr int kLoopPlaces = 2;
constexpr int kLoopInnerDark = 10;

// A ring drawn round a bubble of any print, out past around's margin (a
// pen's ring a millimetre outside the outline lies beyond it on a coarse
// scan): what reads clearly darker than the template over cell.beyond, out
// past half the bubble, in a third of kLoopSectors directions at least
// (kLoopPlaces places each) and on every side of it where it can show
// (kRingSideShown of the sectors about each axis), the paper within half the
// bubble clear as for RingRound. The outline's print hides the ring where it runs over it (a
// box's corners), breaking it into pieces: no one piece is asked for. Drawn
// close round a box or a bar with rounded ends, a ring runs over the
// corners' print and shows along the sides alone, under half the
// directions. One straight stroke shows on two sides at most, a
// neighbour's ring or spill lies on one side, print as the template has
// it (letters, text beside the bubble) reads no darker.
constexpr int kRingShown = kLoopSectors / 3;
constexpr int kRingSideShown = 2;
// A bubble this many pen strokes wide (penPixels) across its narrow side
// leaves room apart for a tick's two arms.
constexpr float kPensToTellArms = 3.0f;

// Asks memory for n bytes from p, a line at a time.
inline void PrefetchBytes(const void* p, size_t n) {
#ifdef __GNUC__
    const auto* from = static_cast<const char*>(p);
    for (size_t at = 0; at < n; at += 64)
        __builtin_prefetch(from + at);
#else
    (void)p, (void)n;
#endif
}

inline void PrefetchMat(const cv::Mat& m) {
    if (m.data)
        PrefetchBytes(m.data, m.step[0] * m.rows);
}

// Asks memory for the template data CellFill reads of every bubble: a
// block's bubbles hold several kilobytes each, out of cache by the time
// the next page reaches them, read a few rows at a time. The places' own
// levels only round a letter alone: elsewhere the reach's are read.
inline void PrefetchCell(const PreparedCell& cell) {
    PrefetchMat(cell.freeMask);
    PrefetchMat(cell.aroundLevels);
    if (cell.ringCount == 0)
        PrefetchMat(cell.aroundExact);
}

// The measures CellFill gives in darkening.
constexpr int kDarkeningMeasures = 11;

void TintAroundLevels(const PreparedCell& cell, const cv::Mat& patch, const cv::Rect& area, const float* lut,
                      std::vector<float>& scanned, std::vector<float>& tint);

// Places of area reading darker than levels by margin: a number under least
// where fewer do, else the count.
int CountDarkerAtLeast(const cv::Mat& patch, const cv::Rect& area, const cv::Mat& levels, const float* lut,
                       float margin, float least);

FreePaper FreePaperDarkened(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut);

int DarkerBeyond(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut, float least);

bool RingBeyond(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut, bool bilevel,
                const std::vector<const PreparedCell*>& alike = {});

bool BentStrokeThrough(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut,
                       float penPixels, float stubPixels);

float CellFill(const PreparedCell& cell, const cv::Mat& patch, cv::Point at, const float* lut, bool bilevel,
               bool bubble, float penPixels, float stubPixels = 0, float haloPixels = 0,
               float* darkening = nullptr, float descreenSigma = 0, bool* dotOnly = nullptr,
               float* sharpFill = nullptr, float straightPen = 0, float narrowestPen = 0);

}  // namespace sheetread
#pragma GCC visibility pop
