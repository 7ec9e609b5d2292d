/*
 * Reads admission numbers and page codes by walking a template's regions in step with the item
 * lists of a sheet result. Both readers keep a running item number that grows by GetItemsCount for
 * each region that is present, of interest or not, so it stays aligned with the recogniser's item
 * order. Region images go as packed grey pixels to the barcode module or to zbar, while bubble
 * columns are decoded from mark bits. The joined text is trimmed and must pass
 * IsAcceptableAdmission before it reaches a caller.
 */
#include "ui/scan/AdmissionReading.h"

#include <dlfcn.h>
#include <zbar.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <opencv2/imgproc.hpp>

#include "afx/module.h"
#include "element/Lump.h"
#include "element/Template.h"
#include "recognisers/barcode/Zebrin.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/template/MarkDecoding.h"

bool IsAcceptableAdmission(const CString& text) {
    if (text.GetLength() > kMaxCodeAdmissionLength || !IsSafePathComponent(text))
        return false;
    // FindOneOf gives a negative index when none of the listed characters occurs, so a match at
    // position 0 is refused too.
    return text.FindOneOf(",;?\"'`") < 0;
}

namespace {

// The barcode module keeps one reader for the whole process: one call at a time.
std::mutex& BarcodeMutex() {
    // A function-local static is built on first use and its initialisation is thread-safe, so two
    // threads arriving together still share one mutex.
    static std::mutex m;
    return m;
}

// A packed 8-bit grey copy of a region image.
cv::Mat PackedGrey(const cv::Mat& image) {
    cv::Mat grey;
    if (image.empty())
        return grey;
    if (image.channels() == 3)
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    else if (image.channels() == 4)
        cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
    else
        grey = image;
    // Deeper images are brought down to 8 bits, because both readers take one byte per pixel.
    if (grey.depth() != CV_8U)
        grey.convertTo(grey, CV_8U);
    // The clone does two jobs: its rows lie without gaps, so width can serve as the stride, and it
    // no longer shares pixels with the result, so ReadQrText may write to it.
    return grey.clone();
}

// The pointer refers into the result's own vector and is valid only while that vector is left
// unchanged.
const cv::Mat* ItemImage(const CSheetResult* result, int item) {
    if (!result || item < 0 || item >= static_cast<int>(result->itemImages.size()))
        return nullptr;
    return &result->itemImages[item];
}

// Callers treat the last two values differently: kNone lets a sheet go on with nothing added,
// kNoReader ends the reading.
enum class CodeRead { kRead, kNone, kNoReader };

// Barcode text of a region image; kNoReader without the module or its export.
CodeRead ReadBarcodeText(void* module, const CSheetResult* result, int item, CString& text) {
    // Emptied first, so that text is empty on each path that reads nothing.
    text.Empty();
    if (!module)
        return CodeRead::kNoReader;
    auto read = reinterpret_cast<BarcodeReadFn>(dlsym(module, "BarcodeRead"));
    if (!read)
        return CodeRead::kNoReader;
    const cv::Mat* image = ItemImage(result, item);
    if (!image || image->empty())
        return CodeRead::kNone;
    cv::Mat grey = PackedGrey(*image);
    // Zeroed so that a field the module leaves unset reads as length 0 and an empty text.
    BarcodeResult out{};
    int code = 0;
    {
        // The lock covers the module call alone; the grey copy is made before it and the text is
        // taken from the local result after it, so threads wait as briefly as possible.
        std::lock_guard<std::mutex> lock(BarcodeMutex());
        code = read(grey.data, grey.cols, grey.rows, &out);
    }
    if (code != ZEBRIN_READ)
        return CodeRead::kNone;
    // Never trust the reported length past the field or the text's own end.
    const int length = std::min<int>({out.length, static_cast<int>(sizeof(out.text)),
                                      static_cast<int>(strnlen(out.text, sizeof(out.text)))});
    // A reported length of 20 over a text that ends after 12 bytes gives 12. A zero or negative
    // length leaves text empty while the function still returns kRead, which
    // ReadPageCodesAndAdmissions checks for.
    if (length > 0)
        text = CString(out.text, length);
    return CodeRead::kRead;
}

CString ReadQrText(const CSheetResult* result, int item) {
    const cv::Mat* image = ItemImage(result, item);
    if (!image || image->empty())
        return CString();
    cv::Mat grey = PackedGrey(*image);
    const int width = grey.cols, height = grey.rows;
    // The loop below skips the first and last rows so that the pixels above and below exist. For
    // 100 by 50 pixels it runs from 100 to 4899, and 4899 + 100 is the last index, 4999. With
    // fewer than three rows it does not run at all.
    unsigned char* px = grey.data;
    // Isolated black dots would read as modules: clear them first.
    for (long o = width; o <= static_cast<long>(height - 1) * width - 1; ++o)
        if (px[o] == 0 && px[o - 1] == 255 && px[o + 1] == 255 && px[o - width] == 255 &&
            px[o + width] == 255)
            px[o] = 255;
    // The corners are inclusive, hence the minus one: a width of 100 gives 0 to 99, and readQRCode
    // adds the one back.
    const int area[4] = {0, 0, width - 1, height - 1};
    char text[256] = {};
    if (readQRCode(width, height, px, area, text))
        return CString(text);
    // The second attempt works on the same cleaned pixels but without the added frame, with all
    // symbologies enabled and without the 255-byte limit.
    return ReadSymbolsWithZbar(width, height, px);
}

// Reads one bubble column: the item's mark bits select among the region's labels. Both callers
// test the length of the outcome to tell an empty column from a multiply marked one.
CString BubbleDigit(const CSheetResult* result, CLump* region, int item) {
    return DecodeMarkedOptions(ItemMarkBits(result, item), region->GetAnswerStringVec());
}

// Trimming comes before the check, so blanks around a code do not count towards the length limit.
// Refused text becomes an empty string, not a shortened one.
CString Finish(CString text) {
    text.Trim();
    return IsAcceptableAdmission(text) ? text : CString();
}

}  // namespace

CString ReadAdmissionNumber(int& single, const CSheetResult* result, CTemplate* tmpl, void* barcodeModule) {
    single = 1;
    if (!result || !tmpl)
        return CString();
    CString text;
    int item = 0;
    // Page of the first admission region met, or -1 before that. A later page's admission region
    // ends the walk, so a second sheet side cannot add to the number.
    int admissionPage = -1;
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int r = 0; page && r < page->size(); ++r) {
            auto* region = static_cast<CLump*>(page->item(r));
            if (!region)
                continue;
            const int first = item;
            // Advanced before the type test, because skipped regions own items as well. With
            // regions of 3, 10 and 1 items, the third starts at item 13.
            item += region->GetItemsCount();
            const int type = region->GetType();
            if (type != kLumpExamIdQrCode && type != kLumpExamIdBubbles && type != kLumpExamIdBarcode)
                continue;
            if (admissionPage < 0)
                admissionPage = p;
            else if (p != admissionPage)
                return Finish(text);
            if (type == kLumpExamIdBubbles) {
                for (int k = 0; k < region->GetItemsCount(); ++k) {
                    CString digit = BubbleDigit(result, region, first + k);
                    // An empty column keeps its place as a dot: a number whose third column is
                    // blank comes out like "12.4" instead of the shorter "124".
                    if (digit.IsEmpty())
                        digit += ".";  // appended: GCC 12 misreads assigning a literal here
                    // Only a flag is lowered here; the longer text is still appended, so the
                    // caller has to look at single before relying on the number.
                    if (digit.GetLength() > 1)
                        single = 0;
                    text += digit;
                }
            } else if (type == kLumpExamIdBarcode) {
                CString code;
                // Without a reader the walk stops and hands back what earlier regions gave. A
                // barcode that merely cannot be read adds an empty text and the walk goes on.
                if (ReadBarcodeText(barcodeModule, result, first, code) == CodeRead::kNoReader)
                    return Finish(text);
                text += code;
            } else {
                // A QR code replaces what was collected so far, unlike bubbles and barcodes, which
                // append.
                text = ReadQrText(result, first);
            }
        }
    }
    return Finish(text);
}

int ReadPageCodesAndAdmissions(const CSheetResult* result, CTemplate* tmpl, void* barcodeModule,
                               std::vector<CString>& admissions, std::vector<int>& pageCodes) {
    // Cleared before the argument check, so old entries never survive a call. A return of 1 or 2
    // later on can still leave the entries of earlier pages in both vectors.
    admissions.clear();
    pageCodes.clear();
    if (!result || !tmpl)
        return 3;
    int item = 0;
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        // Declared inside the page loop, so each page starts its own admission text, while item
        // keeps counting across pages.
        CString text;
        for (int r = 0; page && r < page->size(); ++r) {
            auto* region = static_cast<CLump*>(page->item(r));
            if (!region)
                continue;
            const int first = item;
            item += region->GetItemsCount();
            switch (region->GetType()) {
                case kLumpPageNumber: {
                    if (region->GetItemsCount() < 1)
                        return 1;
                    int code = 0;
                    for (int k = 0; k < region->GetItemsCount(); ++k)
                        code = MarkBitsToNumber(ItemMarkBits(result, first + k));
                    // Zero and negative codes count as a failed page number and end the whole
                    // reading.
                    if (code <= 0)
                        return 1;
                    pageCodes.push_back(code);
                    break;
                }
                case kLumpExamIdBubbles:
                    for (int k = 0; k < region->GetItemsCount(); ++k) {
                        const CString digit = BubbleDigit(result, region, first + k);
                        // Stricter than ReadAdmissionNumber: a blank or multiply marked column
                        // fails the sheet here instead of becoming a dot or lowering a flag.
                        if (digit.GetLength() != 1)
                            return 2;
                        text += digit;
                    }
                    break;
                case kLumpExamIdBarcode: {
                    CString code;
                    const CodeRead read = ReadBarcodeText(barcodeModule, result, first, code);
                    if (read == CodeRead::kNoReader)
                        return 2;
                    // An unread barcode passes without text, so the page may end up with no
                    // admission entry. A barcode that was read but holds nothing is a failure.
                    if (read == CodeRead::kRead) {
                        if (code.IsEmpty())
                            return 2;
                        text += code;
                    }
                    break;
                }
                case kLumpExamIdQrCode:
                    text += ReadQrText(result, first);
                    break;
                default:
                    break;
            }
        }
        // Pages without admission text add no entry, so admissions and pageCodes can differ in
        // length and must not be paired by index.
        if (!text.IsEmpty()) {
            text.Trim();
            // The text names the sheet's folder later: refuse it here.
            if (!IsAcceptableAdmission(text))
                return 2;
            admissions.push_back(text);
        }
    }
    return 0;
}

namespace {

using ScannerPtr = std::unique_ptr<zbar::zbar_image_scanner_t, void (*)(zbar::zbar_image_scanner_t*)>;
using ImagePtr = std::unique_ptr<zbar::zbar_image_t, void (*)(zbar::zbar_image_t*)>;

// Scans a packed grey image with the symbologies `symbology` enables
// (ZBAR_NONE: every one); calls `take` for each symbol in order.
template <typename Take>
void ScanGrey(int width, int height, const unsigned char* pixels, zbar::zbar_symbol_type_t symbology,
              Take take) {
    ScannerPtr scanner(zbar::zbar_image_scanner_create(), zbar::zbar_image_scanner_destroy);
    ImagePtr image(zbar::zbar_image_create(), zbar::zbar_image_destroy);
    if (!scanner || !image)
        return;
    // In zbar's configuration calls ZBAR_NONE addresses all symbologies. For a single one
    // everything is switched off first and the next call enables just that one; for ZBAR_NONE the
    // next call enables all.
    if (symbology != zbar::ZBAR_NONE)
        zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner.get(), symbology, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image.get(), width, height);
    // The null cleanup handler leaves ownership with the caller, so the pixels must stay valid
    // until the scan and the walk over its symbols are over.
    zbar::zbar_image_set_data(image.get(), pixels, static_cast<unsigned long>(width) * height, nullptr);
    // A negative return means a scan error and is treated like finding no symbol.
    if (zbar::zbar_scan_image(scanner.get(), image.get()) > 0)
        for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(image.get()); s;
             s = zbar::zbar_symbol_next(s))
            if (!take(s))
                break;
    // The pixels stay the caller's.
    zbar::zbar_image_set_data(image.get(), nullptr, 0, nullptr);
}

}  // namespace

bool readQRCode(int width, int height, unsigned char* pixels, const int* area, char* text) {
    if (!text)
        return false;
    // Ended at once, so a caller that ignores the return value still finds an empty string after a
    // failure.
    text[0] = '\0';
    if (!pixels || width <= 0 || height <= 0)
        return false;
    const cv::Mat image(height, width, CV_8U, pixels);
    // The intersection clips an area that reaches past the image: (10, 10, 500, 500) in 200 by 100
    // pixels leaves 190 by 90. A null area means the whole image.
    cv::Rect roi(0, 0, width, height);
    if (area)
        roi &= cv::Rect(area[0], area[1], area[2] - area[0] + 1, area[3] - area[1] + 1);
    if (roi.empty())
        return false;
    // A quiet zone around the symbol helps the finder.
    cv::Mat framed;
    // The framed copy has packed rows of its own, as ScanGrey needs, and the caller's pixels stay
    // unchanged.
    cv::copyMakeBorder(image(roi), framed, 16, 16, 16, 16, cv::BORDER_CONSTANT, cv::Scalar(255));
    bool decoded = false;
    ScanGrey(framed.cols, framed.rows, framed.data, zbar::ZBAR_QRCODE, [&](const zbar::zbar_symbol_t* s) {
        // Returning true moves on to the next symbol and false stops, so an unusable symbol does
        // not hide a usable one after it.
        const unsigned length = zbar::zbar_symbol_get_data_length(s);
        // A text that does not fit the buffer is not cut: the caller tries another way.
        if (length == 0 || length > 255)
            return true;
        // A NUL in the symbol would cut the text to another number.
        if (std::memchr(zbar::zbar_symbol_get_data(s), '\0', length))
            return true;
        // At the longest, 255 bytes are copied and the NUL lands on index 255, the last of the
        // buffer.
        std::memcpy(text, zbar::zbar_symbol_get_data(s), length);
        text[length] = '\0';
        decoded = true;
        return false;
    });
    return decoded;
}

CString ReadSymbolsWithZbar(int width, int height, const unsigned char* pixels) {
    CString text;
    if (!pixels || width <= 0 || height <= 0)
        return text;
    ScanGrey(width, height, pixels, zbar::ZBAR_NONE, [&](const zbar::zbar_symbol_t* s) {
        const char* data = zbar::zbar_symbol_get_data(s);
        const unsigned length = zbar::zbar_symbol_get_data_length(s);
        // A symbol holding a NUL is not read at all rather than cut short.
        if (length > 0 && std::memchr(data, '\0', length))
            return true;
        text += data;
        return true;
    });
    return text;
}
