// Admission numbers and page codes of a recognised sheet: bubble columns,
// one-dimensional barcodes through the barcode module's BarcodeRead, and QR
// codes through readQRCode with zbar as the second way. Callable from any
// thread; calls into the barcode module are serialised inside.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "logic/KarveloLogic.h"

class CTemplate;

// The longest admission text taken from a code (the longest barcode text).
constexpr int kMaxCodeAdmissionLength = 64;

// True when a decoded admission text can name a folder and fill a row: one
// safe path component, at most 64 characters, without ",", ";", "?" or quotes.
bool IsAcceptableAdmission(const CString& text);

// The sheet's admission number from the regions of its first admission page
// ("" when nothing was read). single is 1 on entry and 0 when a bubble column
// held several marks. Without a barcode module only barcode regions fail.
// Code text that is not acceptable (above) gives "".
CString ReadAdmissionNumber(int& single, const CSheetResult* result, CTemplate* tmpl, void* barcodeModule);

// Page by page: the page codes of the page-number regions and the admission
// text of each page that has one. 0 read; 1 page-number failure; 2
// admission-number failure; 3 no result or no template.
int ReadPageCodesAndAdmissions(const CSheetResult* result, CTemplate* tmpl, void* barcodeModule,
                               std::vector<CString>& admissions, std::vector<int>& pageCodes);

// Decodes the first QR code (zbar, QR symbols only) inside area (left, top, right, bottom, inclusive) of a
// packed 8-bit grey image into text (a buffer of 256 bytes: at most 255
// bytes and a NUL). True when decoded.
bool readQRCode(int width, int height, unsigned char* pixels, const int* area, char* text);

// The second way: every symbol zbar finds in the packed grey image, joined
// without separator; "" when none.
CString ReadSymbolsWithZbar(int width, int height, const unsigned char* pixels);
