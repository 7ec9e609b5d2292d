// Dialogs and controls by numeric id. A control's id is its objectName as a
// decimal number ("1496"), so code and tests find it by the id the screens
// were designed with. CDialog keeps the class library's modal life: the
// init hook runs once before the dialog is first shown, button 1 runs OnOK,
// button 2, Escape and the close box run OnCancel, and DoModal returns the
// code given to EndDialog.
#pragma once

#include <QDialog>

#include "afx/cstring.h"

class QPushButton;

// Gives `widget` the control id `id`.
void SetControlId(QWidget* widget, int id);
// The control id of `widget`; 0 when it has none.
int GetControlId(const QWidget* widget);
// The descendant of `root` with control id `id`, or null.
QWidget* FindControl(const QWidget* root, int id);
template <class T>
T* FindControl(const QWidget* root, int id) {
    return qobject_cast<T*>(FindControl(root, id));
}

// QString <-> CString (both UTF-8).
inline QString ToQString(const CString& s) {
    return QString::fromUtf8(s.GetString(), s.GetLength());
}
inline CString FromQString(const QString& s) {
    return CString(s.toUtf8().toStdString());
}

class CDialog : public QDialog {
    Q_OBJECT
public:
    explicit CDialog(int templateId, QWidget* parent = nullptr);

    int GetTemplateId() const { return m_templateId; }
    // Runs the dialog modally; returns the code given to EndDialog (IDOK,
    // IDCANCEL or the dialog's own codes).
    int DoModal();
    // Runs OnInitDialog unless it ran already (also done before showing).
    void InitDialogOnce();
    void EndDialog(int result);
    // The result of the last EndDialog; 0 while the dialog runs.
    int GetEndCode() const { return m_endCode; }
    QWidget* GetDlgItem(int id) const { return FindControl(this, id); }
    template <class T>
    T* GetDlgItem(int id) const {
        return FindControl<T>(this, id);
    }
    // Text of a control (line edit, label, button, combo box).
    CString GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const CString& text);

    void accept() override;
    void reject() override;

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(1); }
    virtual void OnCancel() { EndDialog(2); }
    // A push button with control id `id`; 1 and 2 are wired to OnOK and
    // OnCancel.
    QPushButton* MakeButton(int id, const CString& text, bool isDefault = false);
    void showEvent(QShowEvent* event) override;

private:
    int m_templateId;
    int m_endCode = 0;
    bool m_initialized = false;
};
