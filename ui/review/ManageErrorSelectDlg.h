// CManageErrorSelectDlg (dialog 368): finds a student of the exam's student
// table by typing part of a name (1489) or of an admission number (1140)
// and hands back the chosen admission number. Each keystroke searches; the
// matches are offered by a completer under the edit field, so typing goes
// on undisturbed. Choosing a name lists that name's students (admission
// number, grade, class, school); choosing an admission number the mirror.
#pragma once

#include <QStringList>
#include <vector>

#include "afx/cstring.h"
#include "qtafx/dialog.h"
#include "ui/review/StudentSearch.h"

class QComboBox;
class QCompleter;
class QStringListModel;

class CManageErrorSelectDlg : public CDialog {
    Q_OBJECT
public:
    // `op` carries the server settings; `alias` names the exam's database.
    // The connection is held until the dialog is destroyed.
    CManageErrorSelectDlg(CMySQLOperation op, const CString& alias, QWidget* parent = nullptr);

    // Input (preset in the admission field) and, after IDOK, the chosen
    // admission number (empty when none was chosen from the list).
    void SetAdmission(const CString& admission) { m_admission = admission; }
    CString GetAdmission() const { return m_admission; }
    bool DatabaseOpen() const { return m_search.IsOpen(); }

    void OnNameEdited(const QString& text);
    void OnAdmissionEdited(const QString& text);
    void OnNameChosen(int index);
    void OnAdmissionChosen(int index);

    const std::vector<CString>& Names() const { return m_names; }
    const std::vector<CString>& Admissions() const { return m_admissions; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void showEvent(QShowEvent* event) override;

private:
    // Fills `box` with `items` (no selection), puts the typed text back and
    // offers the matches under the field.
    void Offer(QComboBox* box, QCompleter* completer, QStringListModel* model, const QString& typed,
               const std::vector<CString>& items);
    void FillDetails(const std::vector<CStudentMatch>& rows, bool byName);

    CStudentSearch m_search;
    bool m_openFailed = false;
    bool m_failureShown = false;
    std::vector<CString> m_names;
    std::vector<CString> m_admissions;
    std::vector<CString> m_grades;
    std::vector<CString> m_classes;
    std::vector<CString> m_schools;
    QComboBox* m_admissionBox;
    CString m_admission;
    QComboBox* m_nameBox;
    QComboBox* m_gradeBox;
    QComboBox* m_classBox;
    QComboBox* m_schoolBox;
    QCompleter* m_nameCompleter;
    QCompleter* m_admissionCompleter;
    QStringListModel* m_nameModel;
    QStringListModel* m_admissionModel;
};
