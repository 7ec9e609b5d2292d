/*
 * Asks a four-way question about one student and reports the choice in two forms. The constructor
 * builds the controls without the message; OnInitDialog composes it from m_studentName and
 * m_admission, so these must be set before the dialog starts. Every way out shown here goes
 * through Answer: the end code tells yes from no, and m_answer also tells whether the choice is
 * for all.
 */
#include "ui/shell/LoadingInTipsDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"

CLoadingInTipsDlg::CLoadingInTipsDlg(QWidget* parent) : CDialog(441, parent) {
    setWindowTitle(ToQString(LoadStringById(39210)));
    m_icon = new QLabel(this);
    SetControlId(m_icon, 1697);
    m_text = new QLabel(this);
    SetControlId(m_text, 1698);
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(260);

    auto* top = new QHBoxLayout;
    top->addWidget(m_icon, 0, Qt::AlignTop);
    top->addWidget(m_text, 1);
    auto* buttons = new QHBoxLayout;
    const struct {
        int id;
        int textId;
        int answer;
        int endCode;
    } kButtons[] = {{1688, 39003, kYes, IDOK},
                    {1689, 39211, kYesToAll, IDOK},
                    {1690, 39004, kNo, IDCANCEL},
                    {1691, 39212, kNoToAll, IDCANCEL}};
    for (const auto& b : kButtons) {
        QPushButton* button = MakeButton(b.id, LoadStringById(b.textId), b.id == 1688);
        // The row is captured by value because the table is local to the constructor.
        connect(button, &QPushButton::clicked, this, [this, b] { Answer(b.answer, b.endCode); });
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

bool CLoadingInTipsDlg::OnInitDialog() {
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    m_icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
    m_message.Format("%s %s,%s \r\n%s", LoadStringById(299).GetString(), m_studentName.GetString(),
                     m_admission.GetString(), LoadStringById(300).GetString());
    CString shown(m_message);
    // The label breaks lines at \n alone, so \r is dropped from the shown copy; m_message keeps
    // it.
    shown.Remove('\r');
    m_text->setText(ToQString(shown));
    return true;
}

void CLoadingInTipsDlg::Answer(int answer, int endCode) {
    // Stored before EndDialog, so that the answer is in place when the caller gets control back.
    m_answer = answer;
    EndDialog(endCode);
}

void CLoadingInTipsDlg::OnCancel() {
    // Escape or the close box: "no" for this student, never an overwrite.
    Answer(kNo, IDCANCEL);
}
