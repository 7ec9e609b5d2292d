// Automatic labelling: the recognition library finds the anchor marks or the
// bubbles inside the rubber band the operator drew, and what it found
// becomes the region's rectangle and child regions.
#pragma once

class CLump;
class CTempletDataset;

// Anchor codes: 0 horizontal line, 1 rectangle, 2 text, 3 snapshot, 4 stretch.
// 0 on success; 1 for a null region; otherwise the library's non-zero result,
// with the region and its children left as they were.
int LabelLumpLandmark(CTempletDataset* dataset, CLump* region, int templateIndex, int pageIndex, int code,
                      int x, int y, int width, int height);

// Modes: 0 bubbles, 2 figure-8 digits (each item's cells, then its digit box).
// Results as for LabelLumpLandmark.
int LabelLumpItems(CTempletDataset* dataset, CLump* region, int templateIndex, int pageIndex, int mode,
                   int arrangement, int items, int selections, int x, int y, int width, int height);
