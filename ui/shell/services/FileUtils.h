// File and folder utilities the screens share: image file names, the page
// images of a folder tree in sheet order, page path arrays for the
// recognition library, and folder creation and removal. Paths accept "/" and
// "\" alike; "\" becomes "/" and doubled separators one.
//
// Functions that the Parts have show a message (the collectors) hand it to
// the caller through `messages` instead, so that worker threads can pass it
// on to the user-interface thread.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "afx/cstring.h"

// "\" -> "/", runs of "/" -> one "/".
CString NormalizePathSeparators(CString path);

// True when the name's extension (after the last ".", which is neither the
// first nor the last character) is jpg, bmp, jpeg, gif, tif, tiff or png,
// without regard to ASCII case.
bool IsImageFileName(const std::wstring& path);

// One folder that CollectImageFilesGrouped took files from.
struct ImageFolderRecord {
    CString imageFormat = "jpg";  // format of the cut images of this folder's sheets: "jpg" or "png"
    int compression = 2;          // 2 with "jpg", -1 with "png"
    int fileCount = 0;            // page images the folder added to the path list
};

// The jpg, jpeg, tif, tiff, png and bmp files of a folder tree in sheet order: each
// subfolder's files before those of its parent, each folder's own files by
// path length and then by text (so "2.jpg" comes before "10.jpg"). A folder
// whose count is not a multiple of pagesPerSheet adds nothing and puts the
// message "<folder>\r\n <string 61303>" into `messages`.
// Files that are no page image (by extension) go to `skipped` when given.
void CollectImageFilesGrouped(std::vector<CString>& paths, std::vector<ImageFolderRecord>& records,
                              CString folder, int pagesPerSheet, std::vector<CString>* messages = nullptr,
                              std::vector<CString>* skipped = nullptr);
void CollectImageFilesGrouped(CString folder, std::vector<CString>& paths,
                              std::vector<ImageFolderRecord>& records, int pagesPerSheet,
                              std::vector<CString>* messages = nullptr);

// The same walk over every file except those whose extension is exactly
// ".db" or ".DB"; the paths go to the back of the queue.
void CollectFilesGroupedToQueue(std::deque<CString>& queue, CString folder, int pagesPerSheet,
                                std::vector<CString>* messages = nullptr);
void CollectFilesGroupedToQueue(CString folder, std::deque<CString>& queue, int pagesPerSheet,
                                std::vector<CString>* messages = nullptr);

// The pages of one sheet as the recognition library takes them.
using PagePathArray = std::vector<std::wstring>;
// Paths group*count .. group*count+count-1 of the list; empty when the list
// does not hold them all.
PagePathArray MakePathArrayFromGroup(const std::vector<CString>& paths, unsigned count, int group);
// The first `count` paths of the queue, removed from it; empty (and the queue
// untouched) when it holds fewer.
PagePathArray PopPathArrayFromQueue(std::deque<CString>& queue, unsigned count);

// Creates every missing folder along the path; a piece that contains a "."
// and is not an existing folder names a file and ends the walk. 1 when every folder along the way exists
// afterwards, 0 when one could not be created.
int CreateDirectoryPath(CString path);

// Removes the folder with everything in it. Symbolic links inside are
// removed as links; what they point to is never touched. False when
// something could not be removed (the rest is still removed).
bool DeleteFolder(CString folder);

// Removes everything inside the folder and keeps the folder; false for an
// empty path or when something could not be removed.
bool EmptyFolder(CString folder);
