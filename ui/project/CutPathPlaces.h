// Where cut answer images may go: the places a user of this machine can
// write to, offered by the cut-path page in place of drive letters. The home
// folder comes first, then the mounted, writable, real file systems, at most
// twelve in all.
#pragma once

#include <functional>
#include <vector>

#include "afx/cstring.h"

struct CMountEntry {
    CString mountPoint;
    CString fsType;
    CString options;
};

// The lines of /proc/self/mounts (or the same format), with the octal
// escapes of mount points ("\040" for a blank) undone.
std::vector<CMountEntry> ReadMountTable(const CString& text);

struct CCutPathPlaces {
    std::vector<CString> roots;  // each ends with "/"
    int messageId = 0;           // 294 when more than twelve were found, 295 when none
};

constexpr int kMaxCutPathPlaces = 12;

// The places from a home folder and a mount table; `writable` says whether
// the user may write into a folder.
CCutPathPlaces ListCutPathPlaces(const CString& home, const std::vector<CMountEntry>& mounts,
                                 const std::function<bool(const CString&)>& writable);
// The same for this machine.
CCutPathPlaces ListCutPathPlaces();

// The place a stored cut path names: the first root equal to it (paths
// compared in their stored form, with one trailing "/"); else `current`;
// 0 when there is exactly one place.
int ChooseCutPathPlace(const std::vector<CString>& roots, const CString& cutPath, int current);
