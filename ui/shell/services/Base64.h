// Base64 (RFC 4648, no line breaks) for the identifiers the marking platform
// takes in its query strings.
#pragma once

#include "afx/cstring.h"

// Newly allocated (malloc) zero-terminated Base64 text of `length` bytes; the
// caller frees it with free. An empty input gives the empty text.
char* Base64Encode(const unsigned char* data, int length);

// Newly allocated (malloc) zero-terminated bytes decoded from `length`
// characters of Base64 text (trailing "=" allowed); the caller frees it with
// free. Characters outside the alphabet count as "A".
char* Base64Decode(const char* text, int length);
// The same, also giving the number of decoded bytes (the text may hold zeros).
char* Base64Decode(const char* text, int length, int* outLength);

// A text identifier as the platform's query strings carry it: Base64 of its
// bytes in the platform's code page (GBK), not percent-encoded.
CString EncodeQueryIdentifier(const CString& text);
