// The students of a batch as large icons: recognised or not yet.
#pragma once

#include <QListWidget>
#include <map>

#include "afx/cstring.h"
#include "element/Student.h"

class CResultIconView : public QListWidget {
    Q_OBJECT
public:
    explicit CResultIconView(QWidget* parent = nullptr);

    // One item per student in admission order: "name admission", marked when
    // the student already has a sheet.
    void SetStudents(std::map<CString, CStudent> students);
    // Marks the student's item and scrolls to it; an unknown number changes nothing.
    void MarkStudentRecognised(const CString& admission);
    // Removes the items; the student table stays.
    void ClearItems();
    // Whether item i shows the recognised mark.
    bool IsMarked(int i) const;

private:
    std::map<CString, CStudent> m_students;
    QIcon m_recognised, m_waiting;
};
