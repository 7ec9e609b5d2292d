// The result values of a recognised sheet and the cut images of its
// subjective regions: the reading and cutting walk, the six status columns,
// the one-word state and the per-item check of the review screens. The image
// format and compression of the cuts and the sheet's centre number are given
// per call, so runs on several threads never share them.
#pragma once

#include <map>
#include <vector>

#include <opencv2/core.hpp>

#include "afx/cstring.h"
#include "logic/KarveloLogic.h"
#include "ui/scan/SheetMarks.h"

class CElement;
class CLump;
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

// String ids of the state texts ("AB卷" is written as it is).
enum : int {
    kTextViolation = 147,
    kTextAbsent = 146,
    kTextElectiveBorderline = 61310,
    kTextBorderline = 61222,
    kTextBlank = 61223,
    kTextNormal = 61309,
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

// Counters of the batch-scanning screen, raised by StatusColumns and
// MatchStudent.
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

// The folder a sheet's cuts go to: cutRoot/centre/admission. Empty when the
// root is empty or the centre or the (trimmed) admission number cannot be
// one folder name, since both come from sheets and student data.
CString SheetCutFolder(const CString& cutRoot, const CString& centre, CString admission);

// Reads the answer regions of the sheet into stuResult ("_"-joined; "." for
// none) and the status byte, reads the elective choices when `electives` is
// empty, and writes a cut image per subjective region into the sheet's cut
// folder (nothing with virtualCut 1). Before the first cut the folder is
// created, and emptied unless recover_flag is set. 1 done; 0 when a cut
// could not be written, or when cuts are due and the admission number or
// the centre cannot name a folder (nothing is then written or read).
// Cut files made ahead: the bytes of the plain subjective regions' cuts of
// one read sheet, encoded in one output format.
struct EncodedCuts {
    ImageOutputSettings output;
    std::map<const CLump*, std::vector<uchar>> files;
};

// Encodes the cuts SaveCutImages would write for a read sheet, touching
// neither the template nor the disk, so a reading thread can do it while
// another sheet is stored. Regions cut from the page files and elective
// regions are left to SaveCutImages.
EncodedCuts EncodeSheetCuts(const CSheetResult* result, CTemplate* tmpl, int virtualCut,
                            const ImageOutputSettings& output);

// `encoded` (may be null): cuts made ahead by EncodeSheetCuts, written as
// they are when their format is `output`.
int SaveCutImages(CString* stuResult, int* status, CSheetResult* result, CTemplate* tmpl, CString admission,
                  CString cutRoot, std::vector<ElectiveChoice>& electives, CString pageList, int virtualCut,
                  const ImageOutputSettings& output, const CString& centre, const EncodedCuts* encoded = nullptr);

// Cuts the subjective regions of an already read sheet again (the review
// screens' re-recognition): empties the cut folder (making it when it is
// missing), writes every cut and
// renames the cuts related to a figure-eight score. The elective reading
// runs when `electives` is empty. 1 done; 0 as SaveCutImages.
int SaveCutImagesToFolder(CSheetResult* result, CTemplate* tmpl, CString admission, CString cutRoot,
                          std::vector<ElectiveChoice> electives, CString pageList,
                          const ImageOutputSettings& output, const CString& centre);

// Writes the cut of a region that answers elective questions, named after
// the chosen question: "{n}_s" ("{n}_t" when the choice needed a correction
// and selective_flag is off). 1 saved; 0 when the region's question was not
// chosen; -1 when the file could not be written.
int SaveSelectItemCut(int answerNo, int imageNumber, const std::vector<ElectiveChoice>& electives,
                      std::vector<int> selectItemNos, CString cutFolder, const cv::Mat& image,
                      const ImageOutputSettings& output);

// The six column texts ("1"/"0") of a status byte. For an absent sheet with
// absent_flag off the sheet's cut images are deleted (its "pic_" page copies
// stay); the folder is cutRoot/centre/admission and nothing is deleted when
// a piece cannot be one folder name. Always 1.
int StatusColumns(CString& null, CString& mult, CString& absent, CString& discipline, CString& option,
                  CString& ab, int status, CString cutRoot, CString centre, CString admission,
                  RecognitionCounters* counters);

// The one-word state of a sheet from its six column texts.
CString StatusText(const CString& ab, const CString& absent, const CString& discipline, const CString& null,
                   const CString& mult, const CString& option);

// stu_options: the chosen values joined by "_"; "." for none.
CString ElectiveOptionsText(const std::vector<ElectiveChoice>& choices);

// Fills the region list with the answer regions of the sheet, their answers
// and normal flags, for the review canvas. 1; 0 for a null result or template.
int ReadAnswersForReview(CElement* regions, CSheetResult* result, CTemplate* tmpl);

// Writes the answers and normal flags of the sheet into the template's
// regions, as ReadAnswersForReview does, and refills the elective choices
// from the sheet's marks. 1; 0 for a null result or template (the choices
// are then left empty).
int ReadSheetAnswers(CSheetResult* result, CTemplate* tmpl, std::vector<ElectiveChoice>& electives);
