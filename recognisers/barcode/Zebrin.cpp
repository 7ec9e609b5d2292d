/*
 * Copies a grey image into a bitmap, has the barcode toolkit scan it and reports the one barcode
 * with the largest box. The toolkit keeps its settings and results between calls, so the order
 * counts: set up, scan, then ask for positions, type and text by number. The result record is
 * written only once a barcode has been found.
 */
#include "recognisers/barcode/Zebrin.h"

#include <cstring>

#include "platform/barcode/Stelvar.h"
#include "recognisers/barcode/GreyDib.h"

namespace {

// Every call sets the toolkit up afresh, so no earlier caller's settings survive.
void SetUpToolkit() {
    stSetReadCode128(1);
    stSetReadCode39(1);
    stSetReadCode25(1);
    stSetExtendedCode39(1);
    stSetMultipleRead(1);
    stSetQuietZoneSize(0);
    stSetLineJump(1);
    stSetScanDirection(15);
    stSetSkewTolerance(0);
    stSetColorThreshold(0);
    stSetMinLength(3);
    stSetMaxLength(64);
    stSetCode39NeedStartStop(1);
    stSetMinSpaceBarWidth(1);
    stSetAllowDuplicateValues(1);
    stSetShowCheckDigit(1);
    stSetMedianFilter(0);
}

// Copies at most 67 characters and always terminates.
void CopyText(char (&dst)[68], const char* src) {
    // strncpy adds no terminator when the source fills the space, hence the line after it.
    std::strncpy(dst, src ? src : "", sizeof dst - 1);
    dst[sizeof dst - 1] = '\0';
}

}  // namespace

int BarcodeRead(const unsigned char* grey8, int width, int height, BarcodeResult* out) {
    if (!grey8 || !out || width <= 0 || height <= 0)
        return ZEBRIN_NONE;
    HGLOBAL dib = zebrin::BuildGreyDib(grey8, width, height);
    if (!dib)
        return ZEBRIN_NO_MEMORY;

    SetUpToolkit();
    const short count = static_cast<short>(stScanBarCodeFromDIB(dib));
    if (count < 1) {
        GlobalFree(dib);
        return ZEBRIN_NONE;
    }
    // The toolkit numbers barcodes from 1. The first is taken whatever its area, and a later one
    // must be strictly larger, so equal boxes leave the lowest number chosen.
    int chosen = 1, largest = 0;
    for (int i = 1; i <= count; ++i) {
        int l = 0, t = 0, r = 0, b = 0;
        stGetBarStringPos(i, &l, &t, &r, &b);
        const int area = (r - l) * (b - t);
        if (i == 1 || area > largest) {
            chosen = i;
            largest = area;
        }
    }
    char typeName[68];
    CopyText(typeName, stGetBarStringType(chosen));
    if (std::strcmp(typeName, "CODE128") == 0)
        out->type = ZEBRIN_CODE128;
    else if (std::strcmp(typeName, "CODE39") == 0)
        out->type = ZEBRIN_CODE39;
    else if (std::strcmp(typeName, "CODE25") == 0)
        out->type = ZEBRIN_CODE25;

    CopyText(out->text, stGetBarString(chosen));
    out->length = static_cast<int>(std::strlen(out->text));
    if (out->type == ZEBRIN_CODE128 && out->text[0] == '\x01') {
        char rest[68];
        // Goes through a second buffer because memcpy must not work on overlapping ranges. The 67
        // bytes after the first include the terminator: "\x01ABC123" with length 7 becomes
        // "ABC123" with length 6.
        std::memcpy(rest, out->text + 1, sizeof rest - 1);
        rest[sizeof rest - 1] = '\0';
        std::memcpy(out->text, rest, sizeof rest);
        --out->length;
    }
    stGetBarStringPos(chosen, &out->left, &out->top, &out->right, &out->bottom);
    GlobalFree(dib);
    return ZEBRIN_READ;
}
