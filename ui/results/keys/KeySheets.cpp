/*
 * Turns scanned key sheets into answers of a key. CKeySheetSlots lays out one row per template
 * page, takes the chosen files and joins them into one entry per template. ReadKeyFromSheets takes
 * such entries, builds a dataset in a temporary folder, recognises the sheets and hands their
 * answers to the key by template index. The position of an entry is what names its paper type, so
 * empty entries must keep their place.
 */
#include "ui/results/keys/KeySheets.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "logic/KarveloLogic.h"
#include "ui/results/keys/AnswerKey.h"
#include "ui/scan/SheetRecognition.h"
#include "ui/template/TempletDataset.h"

namespace fs = std::filesystem;

namespace {

// A folder of this process alone under the system temp folder, removed with
// everything in it when the object goes.
class PrivateFolder {
public:
    // On failure m_path stays empty, which Ok() reports and which keeps the destructor from
    // removing anything. mkdtemp writes the final name into pattern itself.
    PrivateFolder() {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "karvelo-key-XXXXXX").string();
        if (!ec && mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~PrivateFolder() {
        std::error_code ec;
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    bool Ok() const { return !m_path.empty(); }
    CString Path() const { return CString(m_path.string().c_str()); }

private:
    fs::path m_path;
};

struct DatasetDeleter {
    void operator()(CTempletDataset* dataset) const {
        releasing_dataset(dataset);
        delete dataset;
    }
};

// Empty pieces are kept so that positions hold: "A__C" split on '_' gives "A", "" and "C", and an
// empty text gives one empty piece.
std::vector<CString> Split(const CString& text, char separator) {
    std::vector<CString> parts;
    int start = 0;
    while (true) {
        const int at = text.Find(separator, start);
        if (at < 0) {
            parts.push_back(text.Mid(start));
            return parts;
        }
        parts.push_back(text.Mid(start, at - start));
        start = at + 1;
    }
}

}  // namespace

void CKeySheetSlots::SetSubject(CCourse* course) {
    m_rows.clear();
    m_templateCount = course ? course->size() : 0;
    // Templates count from 0 and pages from 1. A null template adds no rows but is still counted,
    // so Result() gives it an empty entry.
    for (int t = 0; t < m_templateCount; ++t) {
        CElement* tpl = course->item(t);
        for (int j = 1; tpl && j <= tpl->size(); ++j) {
            CKeySheetRow row;
            row.paperType = CString(static_cast<char>('A' + t));
            row.pageLabel.Format("%s%d%s", LoadStringById(kMsgKeySheetOrdinal).GetString(), j,
                                 LoadStringById(kMsgKeySheetPage).GetString());
            row.templateIndex = t;
            m_rows.push_back(row);
        }
    }
}

void CKeySheetSlots::Fill() {
    if (m_slots.empty())
        m_slots.assign(m_rows.size(), CString());
    m_cells = m_slots;
}

void CKeySheetSlots::AssignFiles(int row, const std::vector<CString>& files) {
    if (m_slots.empty())
        m_slots.assign(m_rows.size(), CString());
    const int count = static_cast<int>(m_slots.size());
    if (count > 0) {
        // With three slots and row 2, files a and b land in slots 2 and 0. With more files than
        // slots, the later ones overwrite the earlier.
        int slot = row >= 0 && row < count ? row : 0;
        for (const CString& file : files) {
            m_slots[slot] = file;
            slot = (slot + 1) % count;
        }
    }
    Fill();
}

// The templates share one list, so moving the image of B's first page up swaps it with that of A's
// last page.
int CKeySheetSlots::MoveUp(int row) {
    if (row <= 0 || row >= static_cast<int>(m_cells.size()))
        return row;
    std::swap(m_cells[row], m_cells[row - 1]);
    return row - 1;
}

int CKeySheetSlots::MoveDown(int row) {
    if (row < 0 || row + 1 >= static_cast<int>(m_cells.size()))
        return row;
    std::swap(m_cells[row], m_cells[row + 1]);
    return row + 1;
}

std::vector<CString> CKeySheetSlots::Result() const {
    std::vector<CString> result;
    for (int t = 0; t < m_templateCount; ++t) {
        CString entry;
        bool open = true;
        for (size_t i = 0; i < m_rows.size() && i < m_cells.size(); ++i) {
            if (m_rows[i].templateIndex != t || !open)
                continue;
            // Pages after a gap are dropped: cells p1, empty, p3 give "p1".
            if (m_cells[i].IsEmpty()) {
                open = false;
                continue;
            }
            entry += entry.IsEmpty() ? m_cells[i] : ";" + m_cells[i];
        }
        // Pushed even when empty, so that entry t still belongs to template t.
        result.push_back(entry);
    }
    return result;
}

int BuildKeyDataset(CCourse* course, CTempletDataset* dataset, const CString& root) {
    return BuildTempletDataset(course, dataset, root);
}

int ReadKeyFromSheets(CAnswerKey& key, CCourse* course, const std::vector<CString>& entries,
                      const KeyDatasetBuilder& build, bool* changed) {
    if (changed)
        *changed = false;
    PrivateFolder folder;
    if (!folder.Ok())
        return kMsgKeySheetFailed;
    // Declared after folder so that it is destroyed first, while its working folder still exists.
    std::unique_ptr<CTempletDataset, DatasetDeleter> dataset(new CTempletDataset);
    if (build(course, dataset.get(), folder.Path()) != 0)
        return 1;
    for (int t = 0; t < dataset->templateCount; ++t) {
        if (templet_processing(dataset.get(), t) != 0)
            return 1;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].IsEmpty())
            continue;
        // "." names no folder: the sheet is read without writing cut images.
        CString text = ".", options;
        if (RecognizeSheetFiles(text, options, dataset.get(), course, entries[i], 0, 0, nullptr) != 1)
            return kMsgKeySheetFailed;
        dataset_releasing_sheets(dataset.get());
        // text now holds the result, whose second ","-field carries the answers: "x,A_B" gives "A"
        // and "B".
        const std::vector<CString> fields = Split(text, ',');
        if (fields.size() < 2)
            return kMsgKeySheetFailed;
        // The index i is the template index, which is why empty entries are skipped above and not
        // removed.
        key.ApplySheetAnswers(static_cast<int>(i), Split(fields[1], '_'));
        if (changed)
            *changed = true;
    }
    return 0;
}
