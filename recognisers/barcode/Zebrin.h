// Zebrin: reads the one-dimensional barcodes of a grey image and returns the
// one with the largest box. Loaded by file name; BarcodeRead is looked up by name.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define ZEBRIN_API __attribute__((visibility("default")))

enum { ZEBRIN_CODE128 = 0, ZEBRIN_CODE39 = 1, ZEBRIN_CODE25 = 2 };
enum { ZEBRIN_READ = 0, ZEBRIN_NO_MEMORY = 1, ZEBRIN_NONE = 2 };

typedef struct BarcodeResult {
    int type;       // ZEBRIN_CODE128, ZEBRIN_CODE39 or ZEBRIN_CODE25; untouched for another type
    char text[68];  // NUL-terminated
    int length;     // characters of text
    int left;       // box of the chosen barcode
    int top;
    int right;
    int bottom;
} BarcodeResult;

// grey8: height rows of width bytes, top row first, no padding (0 black, 255 white).
// Returns ZEBRIN_READ with `out` filled, ZEBRIN_NO_MEMORY or ZEBRIN_NONE with `out` untouched.
ZEBRIN_API int BarcodeRead(const unsigned char* grey8, int width, int height, BarcodeResult* out);

typedef int (*BarcodeReadFn)(const unsigned char*, int, int, BarcodeResult*);

#ifdef __cplusplus
}
#endif
