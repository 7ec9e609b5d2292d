// The live result grid: one row per recorded sheet with its number,
// admission number, name, paper type, state and one cell per answer. It
// also carries the runs' stop request (in the flags it shares with a run).
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "afx/cstring.h"
#include "element/Student.h"
#include "ui/scan/run/RecognitionThreadParam.h"

class CGridCtrl;
class CCourse;
class CExamination;

// Background of a state cell other than "normal" (red 210, green 180, blue 140).
constexpr unsigned kAbnormalStateColour = 0x8CB4D2;

class CResultListView : public QWidget {
    Q_OBJECT
public:
    explicit CResultListView(QWidget* parent = nullptr);

    // The stop request lives here; a run gets these flags in its record.
    const std::shared_ptr<RecognitionRunFlags>& Flags() const { return m_flags; }
    void SetSubject(CExamination* exam, CCourse* course);
    // Columns from the current subject's extra titles (one column "0" when
    // it has none); empties the grid.
    void ResetGrid();
    void AddResultRow(const CString& admission, const CString& name, const CString& paperType,
                      const CString& statusText, const CString& stuResult);
    // Students by name whose stored page paths a double-click opens.
    std::map<CString, CStudent>& Students() { return m_students; }
    // How a page is shown; by default the desktop's image editor, given the
    // path as one argument.
    void SetPageOpener(std::function<void(const CString& path)> opener) { m_opener = std::move(opener); }
    CGridCtrl* Grid() const { return m_grid; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OpenSelectedSheet();

    std::shared_ptr<RecognitionRunFlags> m_flags = std::make_shared<RecognitionRunFlags>();
    CGridCtrl* m_grid = nullptr;
    CExamination* m_exam = nullptr;
    CCourse* m_course = nullptr;
    std::map<CString, CStudent> m_students;
    std::function<void(const CString&)> m_opener;
    bool m_mismatchShown = false;  // the answer-count message, once per reset
};

// Starts the desktop's image editor (the "image_editor" setting, else the
// desktop's opener) with the path as its one argument.
void OpenPageInImageEditor(const CString& path);
