// recog: measures the option boxes and reads the boxed digit fields of a
// scanned page against the reference image of the blank sheet.
//
// Calling order: RecogSysSet once; per page RecogSysInput, then any number of
// OMRRegionRecognize and TextRegionRecognize; finally RecogSysDestroy. The
// state is process-wide; use the library from one thread at a time.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define RECOG_API __attribute__((visibility("default")))

// Pixels rows top-down, width * channels bytes per row, no padding.
typedef struct ImageRecord {
    unsigned char* data;
    int width;
    int height;
    int kind;      // 1 black-and-white (0/255), 2 grey, 3 colour
    int channels;  // 1 for kinds 1 and 2, 3 (blue, green, red) for kind 3
} ImageRecord;

// Only `fillType` is read (0 filled-in boxes, 1..4 other fill styles).
typedef struct OMRRecogParam {
    int reserved0;
    int fillType;
    int reserved2;
    int mode;
} OMRRecogParam;

// Inclusive rectangle in pixels (width = right - left + 1).
typedef struct RecogRect {
    int left;
    int top;
    int right;
    int bottom;
} RecogRect;

enum { RECOG_MAX_CHARS = 20 };

typedef struct TextRecogResult {
    int count;                       // boxes read
    char text[2 * RECOG_MAX_CHARS];  // per box a space and '0'..'9' or '*'
    int boxes[RECOG_MAX_CHARS][4];   // left, top, right, bottom in the widened sheet crop
} TextRecogResult;

// refs: instanceCount * pageCount records, instance after instance.
// locRects[i]: the location rectangles of instance i (4 ints each), page after
// page; locCounts[i]: pageCount counts. Returns 1 when set up, else 0.
RECOG_API int RecogSysSet(const ImageRecord* const* refs, int instanceCount, int pageCount,
                          const int* const* locRects, const int* const* locCounts, const char* dictDir);
// Makes `sheet` the current page of (instance, page); locRects holds locCount
// rectangles of its location marks. Returns 1, or 0 when refused.
RECOG_API int RecogSysInput(const ImageRecord* sheet, int instance, int page, const int* locRects,
                            int locCount);
// Frees every copy and the character dictionaries. Always 1.
RECOG_API int RecogSysDestroy(void);

// Writes count marks 0 (empty) .. 16 (filled). Both rectangle arrays are
// worked on in place. Returns 1, or 0 (all marks 0) when refused.
RECOG_API int OMRRegionRecognize(int* sheetRects, int* modelRects, int count, OMRRecogParam param,
                                 int* marks);
// Reads a row of charCount boxes (layout 3). Returns 1 when a box was read.
// sheetRect is the region on the current sheet, refRect the same region on
// the current reference; charClass and flag are not read.
RECOG_API int TextRegionRecognize(RecogRect sheetRect, RecogRect refRect, int charClass, int layout, int flag,
                                  int charCount, TextRecogResult* out);

#ifdef __cplusplus
}
#endif
