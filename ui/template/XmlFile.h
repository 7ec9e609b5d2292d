// The template's XML files on disk: written as GBK bytes under a gb2312
// declaration (the program's text is UTF-8), always through a temporary file
// so that a failed save never leaves half a file in place of a good one.
#pragma once

#include <tinyxml2.h>

#include "afx/cstring.h"

// Adds the declaration the template files carry: version 1.0, gb2312, standalone.
void AddGb2312Declaration(tinyxml2::XMLDocument& doc);

// The printed document in GBK. A character GBK cannot hold is written as an
// XML character reference, so no text is lost.
std::string ToGbkXml(const tinyxml2::XMLDocument& doc);

// Writes `bytes` to `path` through a temporary file in the same folder and
// a rename; false when any step fails (the old file then stays as it was).
bool WriteFileReplacing(const CString& path, const std::string& bytes);
// Copies `source` over `target` the same way.
bool CopyFileReplacing(const CString& source, const CString& target);

bool SaveGbkXml(const tinyxml2::XMLDocument& doc, const CString& path);

// Reads a file written in the code page its declaration names (GBK for
// gb2312, gbk and gb18030 or no declaration; UTF-8 as is) into `doc`, whose
// texts are then UTF-8. False when the file cannot be read or parsed.
bool LoadGbkXml(tinyxml2::XMLDocument& doc, const CString& path);
