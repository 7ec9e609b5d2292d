// A barcode module with a scripted answer, loaded by the tests as the
// program loads the real one: what the sheet reading trusts of the record it
// fills, and whether two threads ever call it at once.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "recognisers/barcode/Zebrin.h"

namespace {
std::atomic<int> g_mode{0};
std::atomic<int> g_inside{0};
std::atomic<int> g_overlaps{0};
}  // namespace

extern "C" {

// 0: "12345" with a length of 40 and bytes after its NUL; 1: the whole field
// without a NUL and a length of 200; 2: nothing found.
ZEBRIN_API void FakeBarcodeScript(int mode) {
    g_mode = mode;
}

ZEBRIN_API int FakeBarcodeOverlaps() {
    return g_overlaps;
}

ZEBRIN_API int BarcodeRead(const unsigned char*, int, int, BarcodeResult* out) {
    if (++g_inside > 1)
        ++g_overlaps;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int result = ZEBRIN_READ;
    switch (g_mode.load()) {
        case 0:
            std::memset(out->text, 'X', sizeof(out->text));
            std::memcpy(out->text, "12345", 6);
            out->length = 40;
            break;
        case 1:
            std::memset(out->text, '7', sizeof(out->text));
            out->length = 200;
            break;
        default:
            result = ZEBRIN_NONE;
            break;
    }
    --g_inside;
    return result;
}
}
