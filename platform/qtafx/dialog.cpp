/*
 * Finds controls by the number in their object name and gives QDialog a modal life in which the
 * end code, not Qt's result, is the answer. Qt's accept and reject are led to the virtual OnOK and
 * OnCancel, whose base versions call EndDialog, which stores the code and closes the dialog.
 * DoModal and showEvent both go through InitDialogOnce, so the init hook runs once per object.
 */
#include "qtafx/dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

void SetControlId(QWidget* widget, int id) {
    if (widget)
        widget->setObjectName(QString::number(id));
}

int GetControlId(const QWidget* widget) {
    if (!widget)
        return 0;
    bool ok = false;
    int id = widget->objectName().toInt(&ok);
    // An empty or non-numeric name counts as no id: "1496" gives 1496, "list" gives 0.
    return ok ? id : 0;
}

QWidget* FindControl(const QWidget* root, int id) {
    if (!root)
        return nullptr;
    return root->findChild<QWidget*>(QString::number(id));
}

CDialog::CDialog(int templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId) {
    setObjectName(QString::number(templateId));
}

int CDialog::DoModal() {
    m_endCode = 0;
    InitDialogOnce();
    exec();
    return m_endCode;
}

void CDialog::InitDialogOnce() {
    if (m_initialized)
        return;
    // Set before the hook runs, so a hook that shows the dialog does not enter itself again
    // through showEvent.
    m_initialized = true;
    OnInitDialog();
}

void CDialog::EndDialog(int result) {
    // Stored before done, whose signals may lead to code that reads it. Code 6 closes as Rejected,
    // yet DoModal returns 6.
    m_endCode = result;
    done(result == 1 ? QDialog::Accepted : QDialog::Rejected);
}

void CDialog::accept() {
    OnOK();
}

void CDialog::reject() {
    OnCancel();
}

void CDialog::showEvent(QShowEvent* event) {
    InitDialogOnce();
    QDialog::showEvent(event);
}

QPushButton* CDialog::MakeButton(int id, const CString& text, bool isDefault) {
    auto* button = new QPushButton(ToQString(text), this);
    SetControlId(button, id);
    // Otherwise Qt lets Enter press whichever push button of the dialog has the focus.
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    if (id == 1)
        connect(button, &QPushButton::clicked, this, [this] { OnOK(); });
    if (id == 2)
        connect(button, &QPushButton::clicked, this, [this] { OnCancel(); });
    return button;
}

CString CDialog::GetDlgItemText(int id) const {
    QWidget* w = GetDlgItem(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return FromQString(e->text());
    if (auto* l = qobject_cast<QLabel*>(w))
        return FromQString(l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return FromQString(b->text());
    if (auto* c = qobject_cast<QComboBox*>(w))
        return FromQString(c->currentText());
    if (auto* t = qobject_cast<QTextEdit*>(w))
        return FromQString(t->toPlainText());
    return CString();
}

void CDialog::SetDlgItemText(int id, const CString& text) {
    QWidget* w = GetDlgItem(id);
    const QString q = ToQString(text);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(q);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(q);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(q);
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setEditText(q);
    else if (auto* t = qobject_cast<QTextEdit*>(w))
        t->setPlainText(q);
}
