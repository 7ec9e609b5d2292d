// Answer keys read from scanned key sheets: the page slots of the key-sheet
// image list, and the reading of the assigned sheets into a key.
#pragma once

#include <functional>
#include <vector>

#include "afx/cstring.h"

class CAnswerKey;
class CCourse;
class CTempletDataset;

enum : int {
    kMsgKeySheetFailed = 61216,
    kMsgKeySheetPage = 61226,
    kMsgKeySheetOrdinal = 61227,
    kMsgKeySheetType = 61220,
    kMsgKeySheetPages = 61266,
    kMsgKeySheetImage = 61265,
    kMsgKeySheetNoFilter = 61264,
    kMsgKeySheetOpenFailed = 61267,
};

// One grid row of the list: a page of a template.
struct CKeySheetRow {
    CString paperType;  // "A", "B", ...
    CString pageLabel;  // "第1頁"
    int templateIndex = 0;
};

// The page slots of the key-sheet list. The slots hold the chosen files;
// the cells are what the grid shows, refilled from the slots by Fill(), so
// moves (which change the cells only) are undone by the next file choice.
class CKeySheetSlots {
public:
    // The rows of the subject's templates and pages; no subject, no rows.
    void SetSubject(CCourse* course);
    const std::vector<CKeySheetRow>& Rows() const { return m_rows; }
    const std::vector<CString>& Cells() const { return m_cells; }
    // Sizes the slots on the first fill; the cells become the slots.
    void Fill();
    // Files into consecutive slots from `row` (0-based data row; -1 = none
    // selected, the first), wrapping to the first slot; then Fill().
    void AssignFiles(int row, const std::vector<CString>& files);
    // Swaps the cell of `row` with the one above (below); the row the image
    // moved to, or `row` when it cannot move.
    int MoveUp(int row);
    int MoveDown(int row);
    // Per template, its pages' cells in page order up to the first empty
    // one, joined by ";".
    std::vector<CString> Result() const;

private:
    std::vector<CKeySheetRow> m_rows;
    std::vector<CString> m_slots;
    std::vector<CString> m_cells;
    int m_templateCount = 0;
};

// Fills an empty dataset for the subject under a working folder; 0 done.
using KeyDatasetBuilder = std::function<int(CCourse* course, CTempletDataset* dataset, const CString& root)>;
// The program's builder: the subject's templates (BuildTempletDataset).
int BuildKeyDataset(CCourse* course, CTempletDataset* dataset, const CString& root);

// Reads entry i (";"-joined page images) as the key sheet of paper type
// 'A' + i and gives that type's rows its answers in order. The dataset works
// in a private folder under the system temp folder, removed afterwards; no
// cut image is written. 0 done; 1 the dataset could not be made (the builder
// reported why); kMsgKeySheetFailed when the working folder cannot be made or
// a sheet was not read (answers from earlier sheets stay). `changed` tells whether any answer was taken.
int ReadKeyFromSheets(CAnswerKey& key, CCourse* course, const std::vector<CString>& entries,
                      const KeyDatasetBuilder& build = BuildKeyDataset, bool* changed = nullptr);
