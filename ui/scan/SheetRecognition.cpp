/*
 * Takes one sheet from its page files to a result row or a filled review list, on the caller's
 * thread. The three recognition functions load the pages first, then settle the template by
 * identification or by a given index, and only then read the admission number and the answers.
 * That order matters, because LoadedTemplate and LoadedResult look up what the earlier steps left
 * in dataset->loadedSheets. The barcode module pointer is the only state kept here; the rest
 * travels through the dataset.
 */
#include "ui/scan/SheetRecognition.h"

#include <atomic>

#include "afx/module.h"
#include "element/Course.h"
#include "element/IdenParms.h"
#include "element/Template.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/messagebox.h"
#include "ui/scan/AdmissionReading.h"
#include "ui/scan/ScanMessages.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/shell/services/TextConvert.h"

namespace {

// Atomic because recognition may read the pointer on one thread while another sets it. Nothing
// here frees the module, so it stays with whoever set it.
std::atomic<void*> g_barcodeModule{nullptr};

// Folds each way of having no template into one null: no dataset, no loaded sheets, no course, or
// a course item at the stored index that is not a template.
CTemplate* LoadedTemplate(CTempletDataset* dataset, CCourse* course) {
    if (!dataset || !dataset->loadedSheets || !course)
        return nullptr;
    return dynamic_cast<CTemplate*>(course->item(dataset->loadedSheets->templateIndex));
}

CSheetResult* LoadedResult(CTempletDataset* dataset) {
    return dataset && dataset->loadedSheets ? dataset->loadedSheets->sheetResult : nullptr;
}

CString CentreFolderText() {
    CString centre = CLogicGlobalPtr().GetGlobalPtr()->extra_code;
    return centre.IsEmpty() ? CString("001") : centre;
}

// The part the two review wrappers share once a template is in place.
bool ReadForReview(CElement* regions, CString& admission, CTempletDataset* dataset, CCourse* course) {
    CTemplate* tmpl = LoadedTemplate(dataset, course);
    CSheetResult* result = LoadedResult(dataset);
    if (!tmpl || !result) {
        AfxMessageBox(kMsgAbSelectFailed);
        return false;
    }
    // A number passed in is kept and the sheet's own is not read. One read here goes straight into
    // the caller's string and stays there even if the answers then fail.
    if (admission.IsEmpty()) {
        int single = 1;
        admission = ReadAdmissionNumber(single, result, tmpl, SheetBarcodeModule());
        if (admission.IsEmpty()) {
            AfxMessageBox(kMsgAdmissionEmpty);
            return false;
        }
    }
    if (ReadAnswersForReview(regions, result, tmpl) == 1)
        return true;
    dataset_releasing_sheets(dataset);
    return false;
}

bool LoadOrSay(CTempletDataset* dataset, const CString& pageList) {
    // Stays 0 when the loader gives no message, and the failure is then silent.
    int message = 0;
    if (LoadSheetPages(dataset, pageList, &message))
        return true;
    if (message)
        AfxMessageBox(message);
    return false;
}

}  // namespace

void SetSheetBarcodeModule(void* module) {
    g_barcodeModule.store(module);
}

void* SheetBarcodeModule() {
    return g_barcodeModule.load();
}

int RecognizeSheetFiles(CString& text, CString& cutItems, CTempletDataset* dataset, CCourse* course,
                        CString pageList, int readAdmission, int admissionOnly, RecognitionCounters* counters,
                        const CString& centreText) {
    if (!dataset || pageList.IsEmpty())
        return 0;
    // Chosen for this sheet only: another thread may be writing cuts of its own.
    const ImageOutputSettings output = ImageOutputForPages(pageList, CurrentImageOutputSettings());
    if (!LoadOrSay(dataset, pageList))
        return 0;
    int abDoubt = 0;
    CString abLetter;
    if (IdentifySheetPages(abDoubt, abLetter, dataset, course) != 0)
        return 0;
    // Starts with the A/B doubt alone; SaveCutImages receives the same variable by address, and
    // StatusColumns later turns the collected bits into the six status texts.
    int status = abDoubt == 1 ? kStatusAb : 0;
    CTemplate* tmpl = LoadedTemplate(dataset, course);
    CSheetResult* result = LoadedResult(dataset);
    if (!tmpl || !result) {
        AfxMessageBox(kMsgAbSelectFailed);
        return 0;
    }
    CString admission = text;
    if (readAdmission == 1) {
        int single = 1;
        admission = ReadAdmissionNumber(single, result, tmpl, SheetBarcodeModule());
    }
    if (admission.IsEmpty())
        return 0;
    // Leaves before any cutting, so cutItems and the counters stay as they were, and the sheet
    // remains loaded.
    if (admissionOnly == 1) {
        text = admission;
        return 1;
    }
    const CString centre = centreText.IsEmpty() ? CentreFolderText() : centreText;
    const CString cutRoot = WideToUtf8(dataset->folderPath);
    CString stuResult;
    std::vector<ElectiveChoice> electives;
    // A caller's text that cannot name a folder (the answer key passes ".")
    // still gets its values read, but no cut files.
    CString folderName = admission;
    folderName.Trim();
    // The trimmed copy serves this test only; the cut and the row get the number untrimmed. course
    // cannot be null here, since LoadedTemplate gives a template only when it has one.
    const int virtualCut = IsSafePathComponent(folderName) ? course->GetIsVirtualCut() : 1;
    if (SaveCutImages(&stuResult, &status, result, tmpl, admission, cutRoot, electives, pageList, virtualCut,
                      output, centre) != 1) {
        dataset_releasing_sheets(dataset);
        return 0;
    }
    cutItems = ElectiveOptionsText(electives);
    CString null, mult, absent, discipline, option, ab;
    StatusColumns(null, mult, absent, discipline, option, ab, status, cutRoot, centre, admission, counters);
    // Ten fields and nine commas in a fixed order; an empty field keeps its comma, so later fields
    // do not shift.
    text.Format("%s,%s,%s,%s,%s,%s,%s,%s,%s,%s", admission.GetString(), stuResult.GetString(),
                pageList.GetString(), abLetter.GetString(), null.GetString(), mult.GetString(),
                absent.GetString(), discipline.GetString(), option.GetString(), ab.GetString());
    return 1;
}

bool LoadAndIdentifySheet(CElement* regions, CString& admission, CString& abLetter, CTempletDataset* dataset,
                          CCourse* course, CString pageList) {
    if (!LoadOrSay(dataset, pageList))
        return false;
    int abDoubt = 0;
    if (IdentifySheetPages(abDoubt, abLetter, dataset, course) != 0)
        return false;
    return ReadForReview(regions, admission, dataset, course);
}

bool RecognizeSheetOnTemplate(CElement* regions, CString& admission, int templateIndex,
                              CTempletDataset* dataset, CCourse* course, CString pageList) {
    if (!LoadOrSay(dataset, pageList))
        return false;
    if (templateIndex < 0 || templateIndex >= dataset->templateCount)
        return false;
    DropFailedResult(dataset);
    // Stands in for identification: ReadForReview finds its template through this index, so it
    // must be set before that call.
    dataset->loadedSheets->templateIndex = templateIndex;
    if (sheet_processing(dataset, 0, std::wstring()) != 0) {
        DropFailedResult(dataset);
        return false;
    }
    return ReadForReview(regions, admission, dataset, course);
}
