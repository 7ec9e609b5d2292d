// The rule for identifiers that become database names (an exam's other
// name): 1 to 30 characters, the first an ASCII letter or "_", the others
// ASCII letters, digits or "_".
#pragma once

#include "afx/cstring.h"

// True when the text follows the rule. Otherwise false, and `reasonId` (when
// given) receives the string id of the reason for the caller to show:
// 61311 length, 61312 first character, 61313 illegal character.
bool ValidateIdentifier(const CString& text, int* reasonId = nullptr);
