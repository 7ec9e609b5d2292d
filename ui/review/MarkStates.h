// The bubbles of a sheet's regions on one review page, and what a click on
// a bubble does to the region's answers. No widgets: the review canvas and
// its owners call these, tests drive them headless.
//
// The states point into the caller's region nodes (never owned, never
// freed here); rebuild them whenever those nodes change.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "ui/template/MarkDecoding.h"

class CElement;
class CLump;

// Mode flags, combined by addition.
enum : int {
    kMarkModeAbnormalOnly = 1,  // items whose normal flag is 1 are left out
    kMarkModeElective = 2,      // only elective regions, one state per region
    kMarkModePaperType = 8,     // paper-type regions: the answer is one letter
};

// Template units to page-image pixels: page = template x scale - origin.
struct CMarkPlacement {
    int originX = 0;
    int originY = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
};

// The count mark flags of an answer. "." marks nothing. Elective mode: each
// digit c from '1' marks position c - '1' when inside count. Otherwise the
// answer's characters are matched to the labels in one forward pass; a
// character with no later equal label ends the pass.
std::vector<int> AnswerToMarks(const CString& answer, int count, const std::vector<CString>& labels,
                               int modeFlags);

// The mark states of page `page` for the regions (the CLump children of
// `regions`; null gives none). Continuation parts are reached through their
// first part. A bubble whose child region is missing, or whose area is
// below 5 square pixels, is kept as an empty rectangle so that positions
// still match the labels; empty rectangles are never drawn or hit.
std::vector<CLumpMarkState> BuildMarkStates(int page, int modeFlags, CElement* regions,
                                            const CMarkPlacement& placement);

// The outcome of a toggle: the region and item whose answer was rewritten,
// and whether the whole canvas needs repainting (elective and paper-type
// toggles change other bubbles too).
struct CMarkToggle {
    CLump* region = nullptr;
    int item = 0;
    bool wholeCanvas = false;
};

// Toggles bubble `bubble` of states[state] and rewrites the answer as the
// mode asks; `regions` is the list the states were built from (the
// paper-type mode steps between its regions). A state or bubble out of
// range changes nothing and returns a toggle with no region.
CMarkToggle ToggleMark(std::vector<CLumpMarkState>& states, int state, int bubble, int modeFlags,
                       CElement* regions);

// The default elective positions of a region that must choose n: the
// decimal digits of its default value, digit d as position d - 1, kept
// inside count.
std::vector<int> DefaultElectivePositions(int defaultValue, int n, int count);
