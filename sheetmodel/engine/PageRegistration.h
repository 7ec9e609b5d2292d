// Registering a page model on a scanned page: the page's offset from its
// location marks or its reference image, then, on request, each multi-box
// block's own correction and the rotation those corrections show.
#pragma once

#include "sheetmodel/engine/ModelRecords.h"

namespace sheetmodel {

// 1 registered (also when there was nothing to register); -2 the
// registration found no offset; -1 page null, no images loaded, no current
// model or instance null. `pageIndex` -1 takes the active page's image.
int RegisterPageModel(PageModel* page, int pageIndex, const ExamPaperInstance* instance, int refine);
// Moves the blocks of `page` by their local corrections against the model
// page image, then turns the other blocks by the rotation those corrections
// show; 1, or -1 for a null argument.
int RefineBlockPositions(PageModel* page, const ImageRecord* modelImage, const ImageRecord* sheetImage);
// Hands the registered page to the region recogniser; 1 handed over, else 0.
int InputRecogSysPage(const ExamPaperInstance* instance, int instanceIndex, int pageIndex);

// The angle of (x, y) around (cx, cy), counter-clockwise on the page.
double AngleAroundCentre(int cx, int cy, int x, int y);
// Edge map of a grey image in place: 255 where a Sobel response exceeds the
// threshold, 0 elsewhere and on the borders; -1 for an empty image.
int SobelEdgeMap(unsigned char* grey, int width, int height, int threshold);
// The shift (a, b) of the patch in the edge map around (x0, y0), within r.
void FindEdgeShift(const unsigned char* patch, int pw, int ph, const unsigned char* edges, int ew, int eh,
                   int x0, int y0, int r, int* a, int* b);

}  // namespace sheetmodel
