// Stelvar: the barcode toolkit's single-instance interface, over zbar.
// One process-wide reader holds the settings and the results of the last
// scan; callers use it from one thread at a time.
#pragma once

#include "afx/globalmem.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STELVAR_API __attribute__((visibility("default")))

// Settings; each returns the previous value.
STELVAR_API int stSetReadCode128(int on);
STELVAR_API int stSetReadCode39(int on);
STELVAR_API int stSetReadCode25(int on);        // Interleaved 2 of 5
STELVAR_API int stSetExtendedCode39(int on);    // full ASCII Code 39
STELVAR_API int stSetMultipleRead(int on);      // report every barcode, not only the first
STELVAR_API int stSetQuietZoneSize(int size);   // kept; the decoder judges quiet zones itself
STELVAR_API int stSetLineJump(int lines);       // scan every n-th line (at least 1)
STELVAR_API int stSetScanDirection(int mask);   // 1 left-right, 2 right-left, 4 top-bottom, 8 bottom-top
STELVAR_API int stSetSkewTolerance(int level);  // kept; every line is decoded whatever its skew
STELVAR_API int stSetColorThreshold(
    int level);  // 0 automatic, else the grey level below which a pixel is dark
STELVAR_API int stSetMinLength(int length);
STELVAR_API int stSetMaxLength(int length);
STELVAR_API int stSetCode39NeedStartStop(int on);  // start/stop characters are always required
STELVAR_API int stSetMinSpaceBarWidth(int width);  // kept; the decoder measures widths itself
STELVAR_API int stSetAllowDuplicateValues(int on);
STELVAR_API int stSetShowCheckDigit(int on);
STELVAR_API int stSetMedianFilter(int on);

// Scans a packed 8-bit device-independent bitmap (40-byte header, 256-entry
// palette, rows bottom-up when the height is positive). Returns the number of
// barcodes found; negative when the bitmap is not one it can read.
STELVAR_API int stScanBarCodeFromDIB(HGLOBAL dib);
// Box of barcode n (1 .. count) in image pixels, row 0 at the top of the
// picture; left <= right, top <= bottom. Returns 1, or 0 for a bad number.
STELVAR_API int stGetBarStringPos(int n, int* left, int* top, int* right, int* bottom);
// "CODE128", "CODE39" or "CODE25"; "" for a bad number.
STELVAR_API const char* stGetBarStringType(int n);
STELVAR_API const char* stGetBarString(int n);

#ifdef __cplusplus
}
#endif
