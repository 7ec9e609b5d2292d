// The engine's Chinese words, written here in UTF-8 and turned into GB2312
// bytes once, on first use: the engine's text files are GB2312.
#pragma once

#include <string>

namespace sheetmodel {

// GB2312 bytes of a UTF-8 literal; the result lives for the whole run.
const std::string& Gb(const char* utf8);

}  // namespace sheetmodel
