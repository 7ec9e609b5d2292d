/*
 * Shows one picture, chosen by a company code, and prints it. The constructor reads the code once
 * from config.ini; GetBitmapId compares it with the install settings at each drawing. Window,
 * printer and preview all go through Draw, so they show the same picture, and without a match they
 * stay blank. The print commands share the main frame's printer and do nothing when there is no
 * frame.
 */
#include "ui/shell/KarveloUIView.h"

#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "afx/install.h"
#include "afx/module.h"
#include "afx/profile.h"
#include "afx/stringtable.h"
#include "qtafx/messagebox.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ProgramFolder.h"

// The pictures are compiled into the shell's static library.
static void InitShellResources() {
    // Q_INIT_RESOURCE does not work inside a namespace, so this function stays outside the unnamed
    // one below.
    Q_INIT_RESOURCE(shell);
}

namespace {
// The code "Abc" matches the company "ABC" or "abc", but not "Abc". A null or empty code matches
// nothing, so a setting left out cannot match an empty company.
bool MatchesCode(const CString& company, const char* code) {
    if (!code || !*code)
        return false;
    CString upper(code), lower(code);
    upper.MakeUpper();
    lower.MakeLower();
    return company == upper || company == lower;
}
}  // namespace

CKarveloUIView::CKarveloUIView(CKarveloUIDoc* document, QWidget* parent) : CView(document, parent) {
    // The static makes the registration run once, with the first view, and before Draw loads a
    // picture from the resources.
    static const bool resources = (InitShellResources(), true);
    (void)resources;
    m_company = GetPrivateProfileString("software_version", "company", "", 20,
                                        JoinPath(GetProgramFolder(), "config.ini"));
    setAutoFillBackground(true);
    MapCommand(57607, [this] { OnFilePrint(); });
    MapCommand(57608, [this] { OnFilePrintDirect(); });
    MapCommand(57609, [this] { OnFilePrintPreview(); });
}

int CKarveloUIView::GetBitmapId() const {
    if (MatchesCode(m_company, GetInstallSetting("start_page_company_1")))
        return 374;
    if (MatchesCode(m_company, GetInstallSetting("start_page_company_2")))
        return 467;
    return 0;
}

void CKarveloUIView::Draw(QPainter& painter, const QRect& area) const {
    if (!GetDocument())
        return;
    const int id = GetBitmapId();
    if (id == 0)
        return;
    QPixmap picture(QString(":/bitmaps/%1.png").arg(id));
    if (picture.isNull())
        return;
    painter.drawPixmap(area, picture);
}

void CKarveloUIView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Draw(painter, rect());
}

bool CKarveloUIView::PrintTo(QPrinter& printer) const {
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The page as the window shows it, scaled to the printable area.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // A view without a size counts as 800 x 600. On a printable area of 2000 x 3000 pixels that
    // scales to 2000 x 1500, keeping the proportions, and is drawn from the top left corner.
    QSize size = this->size().isEmpty() ? QSize(800, 600) : this->size();
    size.scale(page.size(), Qt::KeepAspectRatio);
    Draw(painter, QRect(QPoint(0, 0), size));
    return painter.end();
}

namespace {
CMainFrame* Frame() {
    return AfxGetMainFrame();
}
}  // namespace

void CKarveloUIView::OnFilePrint() {
    CMainFrame* frame = Frame();
    if (!frame)
        return;
    QPrintDialog dialog(&frame->Printer(), frame);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!PrintTo(frame->Printer()))
        AfxMessageBox(39166, MB_OK | MB_ICONWARNING);
}

void CKarveloUIView::OnFilePrintDirect() {
    CMainFrame* frame = Frame();
    if (!frame)
        return;
    if (!PrintTo(frame->Printer()))
        AfxMessageBox(39166, MB_OK | MB_ICONWARNING);
}

void CKarveloUIView::OnFilePrintPreview() {
    CMainFrame* frame = Frame();
    if (!frame)
        return;
    QPrintPreviewDialog dialog(&frame->Printer(), frame);
    // The preview emits this signal whenever it needs the page again, so PrintTo can run several
    // times during exec. It must draw on the printer passed in.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* printer) { PrintTo(*printer); });
    dialog.exec();
}
