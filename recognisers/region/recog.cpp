// The exported functions over the one process-wide recogniser.
#include "recognisers/region/recog.h"

#include "recognisers/region/OmrRecogniser.h"
#include "recognisers/region/RecogSystem.h"
#include "recognisers/region/TextRecogniser.h"

namespace {

// Process-wide, as the callers use the library from one thread at a time.
recog::RecogSystem g_system;

recog::Rect ToRect(const RecogRect& r) {
    // The values are matched by position, so their order must stay that of recog::Rect. Both ends
    // remain inclusive: left 20 and right 39 mean 20 columns.
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

int RecogSysSet(const ImageRecord* const* refs, int instanceCount, int pageCount, const int* const* locRects,
                const int* const* locCounts, const char* dictDir) {
    return g_system.Set(refs, instanceCount, pageCount, locRects, locCounts, dictDir);
}

int RecogSysInput(const ImageRecord* sheet, int instance, int page, const int* locRects, int locCount) {
    return g_system.Input(sheet, instance, page, locRects, locCount);
}

int RecogSysDestroy(void) {
    return g_system.Destroy();
}

int OMRRegionRecognize(int* sheetRects, int* modelRects, int count, OMRRecogParam param, int* marks) {
    if (count <= 0 || !marks)
        return 0;
    // Cleared ahead of the checks below, so a call refused for null rectangles or no current page
    // still leaves 0 in every mark instead of the caller's old values.
    for (int i = 0; i < count; ++i)
        marks[i] = 0;
    recog::Page page;
    if (!sheetRects || !modelRects || !g_system.CurrentPage(page))
        return 0;
    return recog::RecogniseOptionBoxes(page, sheetRects, modelRects, count, param.fillType, marks);
}

int TextRegionRecognize(RecogRect sheetRect, RecogRect refRect, int /*charClass*/, int layout, int /*flag*/,
                        int charCount, TextRecogResult* out) {
    if (!out)
        return 0;
    recog::Page page;
    if (!g_system.CurrentPage(page)) {
        // Without a page, RecogniseTextRegion and its own reset are not reached; a reused result
        // would otherwise keep the digits of an earlier region.
        recog::ResetTextResult(*out);
        return 0;
    }
    // The rectangles go in as converted copies, so the caller's stay unchanged, unlike the
    // option-box arrays.
    return recog::RecogniseTextRegion(page, ToRect(sheetRect), ToRect(refRect), layout, charCount, *out);
}
