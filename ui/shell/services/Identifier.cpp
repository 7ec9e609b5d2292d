/*
 * Tests the length, then the first character, then the whole text, and stops at the first broken
 * rule, so a single reason id is reported and 0 means valid.
 */
#include "ui/shell/services/Identifier.h"

namespace {
// Plain ranges ignore the locale; bytes of multi-byte UTF-8 characters are 0x80 or above and fail.
bool IsLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
}  // namespace

bool ValidateIdentifier(const CString& text, int* reasonId) {
    int reason = 0;
    const int n = text.GetLength();
    if (n < 1 || n > 30) {
        reason = 61311;
    } else if (const auto c = static_cast<unsigned char>(text.GetAt(0)); !IsLetter(c) && c != '_') {
        reason = 61312;
    } else {
        for (int i = 0; i < n; ++i) {
            const auto ch = static_cast<unsigned char>(text.GetAt(i));
            if (!IsLetter(ch) && !(ch >= '0' && ch <= '9') && ch != '_') {
                reason = 61313;
                break;
            }
        }
    }
    if (reasonId)
        *reasonId = reason;
    return reason == 0;
}
