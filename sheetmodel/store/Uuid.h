// Model identities: random 16-byte UUIDs in the GUID layout and their
// 36-character text form (8-4-4-4-12 hexadecimal digits, no braces).
#pragma once

#include <string>

#include "sheetmodel/engine/ModelRecords.h"

namespace sheetmodel {

ModelUuid NewUuid();
std::string UuidToText(const ModelUuid& id);
// False (and an all-zero UUID) when the text is not the 36-character form.
bool UuidFromText(const char* text, ModelUuid& id);

}  // namespace sheetmodel
