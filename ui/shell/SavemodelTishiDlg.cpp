/*
 * Asks for a password and ends with IDOK only when the typed text equals the expected one. Both
 * constructors run Build(), which creates the password field that OnOK() reads. A wrong or empty
 * entry shows a message and leaves the dialog open for another try.
 */
#include "ui/shell/SavemodelTishiDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"
#include "ui/shell/MainFrame.h"

namespace {
QString Text(int id) {
    return ToQString(LoadStringById(id));
}

bool SamePassword(const CString& a, const CString& b) {
    // Compared in constant time: how long the check takes says nothing.
    if (a.GetLength() != b.GetLength())
        return false;
    // Collects the differing bits of all positions, so it stays 0 only when every character
    // matches: "ab" against "ac" leaves 1.
    unsigned char diff = 0;
    for (int i = 0; i < a.GetLength(); ++i)
        diff |= static_cast<unsigned char>(a.GetAt(i) ^ b.GetAt(i));
    return diff == 0;
}
}  // namespace

CSavemodelTishiDlg::CSavemodelTishiDlg(QWidget* parent) : CDialog(481, parent) {
    Build();
}

CSavemodelTishiDlg::CSavemodelTishiDlg(const CString& operatorPassword, QWidget* parent)
    : CDialog(481, parent), m_operatorPassword(operatorPassword) {
    Build();
}

CString CSavemodelTishiDlg::ExpectedPassword() const {
    // Tests whether a password was given, not whether it has text, so an empty one passed in is
    // still used instead of the login's.
    if (m_operatorPassword)
        return *m_operatorPassword;
    const CMainFrame* frame = AfxGetMainFrame();
    return frame ? frame->m_operatorPassword : CString();
}

void CSavemodelTishiDlg::Build() {
    setWindowTitle(Text(39220));
    auto* notice = new QLabel(Text(39221), this);
    notice->setWordWrap(true);
    notice->setMinimumWidth(320);
    m_password = new QLineEdit(this);
    SetControlId(m_password, 1687);
    m_password->setEchoMode(QLineEdit::Password);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(Text(39222), this));
    row->addWidget(m_password, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(39001), true));
    buttons->addWidget(MakeButton(2, LoadStringById(39002)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(notice);
    layout->addLayout(row);
    layout->addLayout(buttons);
}

void CSavemodelTishiDlg::OnOK() {
    const CString typed = FromQString(m_password->text());
    // Refused before the comparison, so an empty expected password, as when there is no main
    // frame, can never be matched.
    if (typed.IsEmpty()) {
        ShowMessageBox(LoadStringById(39422), LoadStringById(39426), MB_OK | MB_ICONWARNING, this);
        return;
    }
    if (!SamePassword(typed, ExpectedPassword())) {
        ShowMessageBox(LoadStringById(39427), LoadStringById(39426), MB_OK | MB_ICONWARNING, this);
        return;
    }
    EndDialog(IDOK);
}
