// Whether an encoded image file holds the whole image. A JPEG cut short
// still decodes: the decoder only warns and fills the missing rows with
// grey, so such a page would be read as if it were whole.
#include "logic/Engine.h"

bool EncodedImageComplete(const std::vector<uchar>& bytes) {
    return EncodedImageComplete(bytes.data(), bytes.size());
}

bool EncodedImageComplete(const uchar* bytes, size_t n) {
    if (n < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return true;  // not a JPEG: its decoder refuses a file cut short
    // The image's last scan (start-of-scan marker) must be followed by the
    // end-of-image marker. Inside scan data a 0xFF byte is always followed
    // by 0x00 or a restart marker, so neither marker can occur there by
    // chance; looking back from the end, the first of the two decides.
    for (size_t i = n - 1; i >= 3; --i) {
        if (bytes[i - 1] != 0xFF)
            continue;
        if (bytes[i] == 0xD9)
            return true;
        if (bytes[i] == 0xDA)
            return false;
    }
    return false;
}
