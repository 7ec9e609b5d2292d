// KarveloLogic: the recognition library of templates and sheets. Functions
// return 0 for success. A dataset is used by one thread at a time; several
// datasets may be used on several threads at once.
#pragma once

#include <string>
#include <vector>

#include "afx/cstring.h"
#include "logic/Dataset.h"
#include "logic/SheetResult.h"

// Labelling of a blank template page. Appends exactly one landmark (anchor
// code 0 line, 1 rectangle, 2 text, 3 snapshot, 4 stretch) or one region
// (mode 0 bubbles, 2 figure-8 digit cells plus one digit box per item) found
// inside the area, with child rectangles relative to the area. A bubble is
// all the print of its grid cell (an outline, or brackets and their letter,
// or a printed letter alone). Item labelling returns 4 when the area holds no
// print and 6 when its print is not items x selections bubbles on an even
// grid; nothing is appended then.
int templet_landmark_labeling(CTempletDataset* dataset, int templateIndex, int pageIndex, int code, int x,
                              int y, int width, int height);
int templet_item_labeling(CTempletDataset* dataset, int templateIndex, int pageIndex, int mode, int x, int y,
                          int width, int height, int arrangement, int items, int selections);

// Prepares one template of a built dataset for sheet reading.
int templet_processing(CTempletDataset* dataset, int templateIndex);

// Loads (decodes) the count pages of one sheet onto the dataset, replacing any
// sheet loaded before. A page that cannot be decoded, or whose file was cut
// short, is loaded empty and makes sheet_processing fail.
int dataset_loading_sheets(CTempletDataset* dataset, int count, const std::wstring* paths);

constexpr int kSheetTooCoarse = 3000;
// The lowest resolution a page is read at. What decides is the size of the
// bubbles on the sheet: under kMinBubblePixels across the narrow side of
// their box (outline included), a fill, a tick and a stray dot are a few
// pixels apart. For the usual bubble of 3 mm or more that is about 85 dpi:
// pages scanned at 100 dpi, the least a school's scanner offers, are read,
// pages at 72 dpi refused. A page scanned at another resolution than the
// template's is registered at the ratio of the two. A page whose anchors
// cannot be found is refused as too coarse, not as another page, when the
// template's own page at its resolution cannot be registered either.
constexpr int kMinBubblePixels = 11;

// Reads the loaded sheet against template loadedSheets->templateIndex.
// 0: read, sheetResult set. 1..pageCount: that page is not this template's
// page (wrong order, another template, upside down, or a page that does not
// show the template's print where its anchors put it). Above pageCount: a
// page that could not be read (pageCount + page number: unreadable or cut
// short, blank paper, noise), or a call that makes no sense (no sheet, bad
// template index). kSheetTooCoarse + page number: that page was scanned too
// coarsely to be read (see kMinBubblePixels).
int sheet_processing(CTempletDataset* dataset, int flags, std::wstring options);

// Finds the anchors of the loaded sheet on its template; out receives one
// record per anchor that was not found, pointing at the loaded page's
// landmark record of its expected place. 0 = every page registered.
int sheet_landmark_processing(std::vector<LandmarkTip>& out, CTempletDataset* dataset, int flags);

// Release functions: idempotent, accept null.
int releasing_result(CSheetResult* result);
int releasing_sheet(CLoadedSheets* sheets);
int dataset_releasing_sheets(CTempletDataset* dataset);
int releasing_dataset(CTempletDataset* dataset);

// Image files. flag 1 gives an 8-bit grey image, 0 the image as stored (grey
// or 3-channel colour). The display image argument is not used.
cv::Mat load_image_file(const CString& path, void* displayImage, int flag);
int load_image_file(cv::Mat& out, const CString& path, void* displayImage, int flag);
// Writes by the extension of path; compression: JPEG quality 100 - 5 * ratio
// (ratio 2 gives 90), PNG level ratio (below 0: the default). Missing folders
// are created. 0 = written.
int save_image_file(const CString& path, const cv::Mat& image, int compression);
// The two halves of save_image_file. encode_image_file: the file bytes for
// extension (".jpg", ".png", ...) with those codec options; 0 = encoded,
// 2 = no extension, 3 = the codec failed. write_image_bytes: writes them as
// save_image_file does, beside the target and then renamed; 0 = written.
int encode_image_file(const std::string& extension, const cv::Mat& image, int compression, std::vector<uchar>& bytes);
int write_image_bytes(const CString& path, const std::vector<uchar>& bytes);
