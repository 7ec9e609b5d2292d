#pragma once

#include "afx/cstring.h"

// The kind the single-sheet review gets for an error-list description:
// 2 when it names an anchor failure (string 204), 1 a repeated number
// (string 237), else 0.
int ErrorKindOfDescription(const CString& description);
// The string id describing an error type (1..6); 0 for any other.
int ErrorDescriptionId(int errorType);
// The message of a sheet no template was taken for, by the recognition
// library's code: a page scanned too coarsely has its own; else fallback.
int SheetFailureMessageId(int code, int fallback);
// "Resolution too low"
constexpr int kMsgResolutionTooLow = 61409;
