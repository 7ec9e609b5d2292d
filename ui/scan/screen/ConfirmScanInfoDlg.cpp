/*
 * Builds the summary dialog for a scanner batch and carries the operator's answer back.
 * SetFromScreen copies the recognition screen's tables, scope, students and connection settings
 * into the members, so it has to run before the dialog opens. OnInitDialog then counts through
 * FillScanSummary and fills the read-only fields. OnOK and OnCancel leave their outcome in
 * m_result, while the three buttons wired in the constructor post commands to the screen and close
 * the dialog.
 */
#include "ui/scan/screen/ConfirmScanInfoDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "qtafx/messagebox.h"
#include "ui/scan/screen/IdentificationFormView.h"
#include "ui/shell/MainFrame.h"

namespace {

QString Text(int id) {
    return ToQString(LoadStringById(id));
}

// The label goes in the given column and the edit in the next one, so two fields on one row use
// columns 0 and 2. The control id is how FillScanSummary reaches the edit later.
QLineEdit* Field(QWidget* owner, QGridLayout* grid, int row, int column, int id, int label) {
    grid->addWidget(new QLabel(Text(label), owner), row, column);
    auto* edit = new QLineEdit(owner);
    SetControlId(edit, id);
    edit->setReadOnly(true);
    grid->addWidget(edit, row, column + 1);
    return edit;
}

}  // namespace

CConfirmScanInfoDlg::CConfirmScanInfoDlg(QWidget* parent) : CDialog(428, parent) {
    setWindowTitle(Text(37430));
    auto* layout = new QVBoxLayout(this);
    auto* hall = new QGridLayout;
    Field(this, hall, 0, 0, 1558, 37431);
    Field(this, hall, 1, 0, 1553, 37432);
    Field(this, hall, 2, 0, 1550, 37433);
    Field(this, hall, 0, 2, 1551, 37434);
    Field(this, hall, 1, 2, 1552, 37435);
    Field(this, hall, 2, 2, 1557, 37436);
    layout->addLayout(hall);
    auto* saved = new QGroupBox(Text(37449), this);
    auto* sg = new QGridLayout(saved);
    Field(saved, sg, 0, 0, 1556, 37437);
    Field(saved, sg, 0, 2, 1566, 37438);
    Field(saved, sg, 1, 0, 1559, 37439);
    Field(saved, sg, 1, 2, 1554, 37440);
    Field(saved, sg, 2, 0, 1555, 37441);
    layout->addWidget(saved);
    auto* abnormal = new QGroupBox(Text(37450), this);
    auto* ag = new QGridLayout(abnormal);
    Field(abnormal, ag, 0, 0, 1562, 37442);
    Field(abnormal, ag, 0, 2, 1563, 37443);
    Field(abnormal, ag, 1, 0, 1564, 37444);
    layout->addWidget(abnormal);
    auto* buttons = new QHBoxLayout;
    auto* critical = MakeButton(1560, LoadStringById(37418));
    auto* exception = MakeButton(1561, LoadStringById(37417));
    auto* uploadContinue = MakeButton(1565, LoadStringById(37448));
    critical->setVisible(false);
    exception->setVisible(false);
    uploadContinue->setEnabled(false);
    buttons->addWidget(critical);
    buttons->addWidget(exception);
    buttons->addWidget(uploadContinue);
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(37445), true));
    buttons->addWidget(MakeButton(2, LoadStringById(37446)));
    layout->addLayout(buttons);
    // This handler ends the dialog directly and not through OnOK, so m_result keeps the value the
    // opener preset. The same holds for the next two handlers.
    connect(critical, &QPushButton::clicked, this, [this] {
        PostToView(1228);
        EndDialog(IDOK);
    });
    connect(exception, &QPushButton::clicked, this, [this] {
        PostToView(1227);
        EndDialog(IDOK);
    });
    // Queued calls to one receiver run in the order they were posted, so the screen handles 1490
    // before 1224. The cache and its scope are cleared at once, before either command runs.
    connect(uploadContinue, &QPushButton::clicked, this, [this] {
        PostToView(1490);
        if (m_view) {
            m_view->StudentCache()->ClearScope();
            m_view->StudentCache()->Clear();
        }
        PostToView(1224);
        EndDialog(IDOK);
    });
}

// The command is queued so that it runs from the event loop after the click handler has returned.
// The QPointer is tested again at delivery, because the screen may be destroyed while the call
// waits.
void CConfirmScanInfoDlg::PostToView(unsigned id) {
    if (!m_view)
        return;
    QPointer<CIdentificationFormView> view(m_view);
    QMetaObject::invokeMethod(
        view,
        [view, id] {
            if (view)
                view->OnCmdMsg(id);
        },
        Qt::QueuedConnection);
}

void CConfirmScanInfoDlg::SetFromScreen(CIdentificationFormView& screen) {
    m_view = &screen;
    m_resultTable = screen.Tables().result;
    m_errorTable = screen.Tables().error;
    m_verificationMode = screen.GetVerificationMode();
    m_exam = screen.GetExam();
    m_course = screen.GetSubject();
    m_containAll = screen.GetContainAll();
    if (CMainFrame* frame = AfxGetMainFrame())
        m_allTypesName = frame->GetContainAllTypeName();
    m_result = screen.m_scanning;
    const MatchScope scope = screen.StudentCache()->Scope();
    m_hallName = scope.centre;
    m_centreNo = scope.centreNo;
    m_roomNo = scope.roomNo;
    m_students = screen.StudentCache()->Students();
    m_database = screen.DatabaseSettings();
}

// Returns true even when the count failed: the dialog still opens, with empty figures, after the
// message.
bool CConfirmScanInfoDlg::OnInitDialog() {
    FillScanSummary();
    return true;
}

bool CConfirmScanInfoDlg::FillScanSummary() {
    ScanSummaryQuery query;
    query.resultTable = m_resultTable;
    query.errorTable = m_errorTable;
    query.matchStudent = m_course ? m_course->GetIsMatchStuInfo() : 0;
    query.containAll = m_containAll;
    query.verificationMode = m_verificationMode;
    query.centreNo = m_centreNo;
    query.roomNo = m_roomNo;
    query.typeName = m_course ? m_course->GetTypeName() : CString();
    query.allTypesName = m_allTypesName;
    // Without student matching there is no hall to name, so the scope copied from the cache is
    // dropped before it is shown. The query above has already taken its own centre and room
    // numbers.
    if (query.matchStudent != 1)
        m_hallName.Empty(), m_centreNo.Empty(), m_roomNo.Empty();
    // Zero means the counts are valid; any other value is the id of the message to show, 104 when
    // there is no exam.
    const int rc = m_exam ? CountScanSummary(m_database, m_exam->GetOtherName(), query, m_counts) : 104;
    SetDlgItemText(1558, m_hallName);
    SetDlgItemText(1553, m_centreNo);
    SetDlgItemText(1550, m_roomNo);
    const std::pair<int, int> figures[] = {{1551, m_counts.total},
                                           {1552, m_counts.actual},
                                           {1557, m_counts.notScanned},
                                           {1554, m_counts.absent},
                                           {1555, m_counts.discipline},
                                           {1556, m_counts.borderline},
                                           {1559, m_counts.electiveBorderline},
                                           {1562, m_counts.numberRepeated},
                                           {1563, m_counts.numberAbnormal},
                                           {1564, m_counts.anchorAbnormal},
                                           {1566, m_counts.blank}};
    for (const auto& [id, value] : figures) {
        CString text;
        if (rc == 0)
            text.Format("%d", value);
        SetDlgItemText(id, text);
    }
    if (rc != 0) {
        // Empty fields and the reason, rather than figures that are not counts.
        AfxMessageBox(rc);
        return false;
    }
    return true;
}

// The result is 1 when every matched student has a sheet and 2 as soon as one has none. An empty
// student list gives 1, as the loop finds nobody missing.
void CConfirmScanInfoDlg::OnOK() {
    m_result = 1;
    for (const auto& [admission, student] : m_students)
        if (student.m_hasSheet == 0) {
            m_result = 2;
            break;
        }
    EndDialog(IDOK);
}

// Clears the screen's own cache; m_students here is a copy and stays as it was.
void CConfirmScanInfoDlg::OnCancel() {
    if (m_view)
        m_view->StudentCache()->Clear();
    m_result = 0;
    EndDialog(IDCANCEL);
}
