// Whole-sheet recognition of one sheet for the screens that handle one sheet
// at a time (reviews, answer keys, uploads). They run on the caller's thread
// and show their own messages; after a success the sheet stays loaded on the
// dataset and the caller releases it.
#pragma once

#include "afx/cstring.h"
#include "logic/KarveloLogic.h"
#include "ui/scan/SheetCutting.h"

class CCourse;
class CElement;

// The barcode module the program loaded at start (null when none), used by
// the single-sheet functions below. Set by the main frame.
void SetSheetBarcodeModule(void* module);
void* SheetBarcodeModule();

// Loads, identifies, reads the admission number (readAdmission 1) or takes
// the one in text, cuts the subjective regions and builds the result row:
// text = admission, stu_result, page list, stu_ab and the six status texts
// joined by ","; cutItems = stu_options. With admissionOnly 1 text receives
// the admission number alone and nothing is cut; a given text that cannot
// name a folder is read without cut files. 1 done, 0 not (61304 and 61306
// shown; an empty admission fails silently). `centre` names the centre
// level of the cut folder; empty takes the recognition parameters' current
// centre number (a review passes the student's own, without writing the
// record that running recognitions read).
int RecognizeSheetFiles(CString& text, CString& cutItems, CTempletDataset* dataset, CCourse* course,
                        CString pageList, int readAdmission, int admissionOnly, RecognitionCounters* counters,
                        const CString& centre = CString());

// Loads and identifies the sheet, reads an empty admission from it and fills
// the review's region list. False after its message (61304, 61306, 61230).
bool LoadAndIdentifySheet(CElement* regions, CString& admission, CString& abLetter, CTempletDataset* dataset,
                          CCourse* course, CString pageList);

// As LoadAndIdentifySheet, but reads the sheet on the given template.
bool RecognizeSheetOnTemplate(CElement* regions, CString& admission, int templateIndex,
                              CTempletDataset* dataset, CCourse* course, CString pageList);
