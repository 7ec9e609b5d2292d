// The student search dialog (359) and its three pickers: names (360), an
// admission-number range (361) and the values present in stu_info (362).
// The criteria text is built only with "+"; OK turns it into the WHERE
// condition the student screen runs.
#pragma once

#include <vector>

#include "database/MySQLOperation.h"
#include "qtafx/dialog.h"

class QComboBox;
class QTextEdit;

class CStuInfoSelectDlg : public CDialog {
    Q_OBJECT
public:
    // `database` and `alias` name the exam database the value picker reads.
    CStuInfoSelectDlg(CMySQLOperation database, CString alias, QWidget* parent = nullptr);

    CString m_conditions;  // the criteria text (edit 1249)
    CString m_condition;   // the WHERE condition, set by OK
    std::vector<CString> m_criterionNames;

    // "+": asks the selected criterion's picker and appends its item.
    void OnAdd();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    CMySQLOperation m_database;
    CString m_alias;
    QComboBox* m_criteria;
    QTextEdit* m_text;
};

class CStudentInfoSelectNameDlg : public CDialog {
    Q_OBJECT
public:
    explicit CStudentInfoSelectNameDlg(QWidget* parent = nullptr);
    CString m_names;

protected:
    void OnOK() override;
};

class CStudentInfoSelectAdmissionDlg : public CDialog {
    Q_OBJECT
public:
    explicit CStudentInfoSelectAdmissionDlg(QWidget* parent = nullptr);
    CString m_minimum;
    CString m_maximum;

protected:
    void OnOK() override;
};

class CStudentInfoSelectInfoDlg : public CDialog {
    Q_OBJECT
public:
    // `kind`: the criterion's position in the search dialog's box (2 to 6).
    CStudentInfoSelectInfoDlg(int kind, CString criterionName, CMySQLOperation database, CString alias,
                              QWidget* parent = nullptr);
    CString m_value;
    int m_kind;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    CString m_criterionName;
    CMySQLOperation m_database;
    CString m_alias;
    QComboBox* m_values;
};
