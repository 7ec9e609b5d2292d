// The result values of a recognised sheet and the cut images of its
// subjective regions: the reading and cutting walk, the six status columns
// and the per-item check of the review screens. The image format and
// compression of the cuts are given per call, so runs on several threads
// never share them.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "logic/KarveloLogic.h"
#include "ui/scan/SheetMarks.h"

class CElement;
class CTemplate;

// Sheet status bits.
enum : int {
    kStatusAbsent = 0x01,
    kStatusDiscipline = 0x02,
    kStatusNull = 0x04,
    kStatusMult = 0x08,
    kStatusOption = 0x10,
    kStatusAb = 0x20,
};

// Format (file extension without the dot) and compression of the cut images.
struct ImageOutputSettings {
    CString format = "jpg";
    int compression = 2;
};

// The process record's settings.
ImageOutputSettings CurrentImageOutputSettings();
// The settings for a sheet from the extension of its first page: ".jpg" or
// ".jpeg" give jpg/2, ".tif" or ".tiff" png/-1, any other `fallback`.
ImageOutputSettings ImageOutputForPages(const CString& pageList, const ImageOutputSettings& fallback);

// Counters of the batch-scanning screen, raised by StatusColumns.
struct RecognitionCounters {
    int borderline = 0;
    int blank = 0;
    int absent = 0;
    int violation = 0;
    int abBorderline = 0;
    int electiveBorderline = 0;
    int duplicate = 0;
    int abnormal = 0;
};

// Reads the answer regions of the sheet into stuResult ("_"-joined; "." for
// none) and the status byte, reads the elective choices when `electives` is
// empty, and writes a cut image per subjective region under cutRoot/centre/
// admission (nothing with virtualCut 1). 1 done; 0 when a cut could not be
// written or the admission or centre cannot name a folder.
int SaveCutImages(CString* stuResult, int* status, CSheetResult* result, CTemplate* tmpl, CString admission,
                  CString cutRoot, std::vector<ElectiveChoice>& electives, CString pageList, int virtualCut,
                  const ImageOutputSettings& output, const CString& centre);

// The six column texts ("1"/"0") of a status byte. Always 1.
int StatusColumns(CString& null, CString& mult, CString& absent, CString& discipline, CString& option,
                  CString& ab, int status, CString cutFolder, RecognitionCounters* counters);

// stu_options: the chosen values joined by "_"; "." for none.
CString ElectiveOptionsText(const std::vector<ElectiveChoice>& choices);

// Fills the region list with the answer regions of the sheet, their answers
// and normal flags, for the review canvas. 1; 0 for a null result or template.
int ReadAnswersForReview(CElement* regions, CSheetResult* result, CTemplate* tmpl);
