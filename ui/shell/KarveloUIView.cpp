#include "ui/shell/KarveloUIView.h"

#include <QPainter>
#include <QPixmap>

#include "afx/install.h"
#include "afx/module.h"
#include "afx/profile.h"
#include "ui/shell/ProgramFolder.h"

// The pictures are compiled into the shell's static library.
static void InitShellResources() {
    Q_INIT_RESOURCE(shell);
}

namespace {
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
    static const bool resources = (InitShellResources(), true);
    (void)resources;
    m_company = GetPrivateProfileString("software_version", "company", "", 20,
                                        JoinPath(GetProgramFolder(), "config.ini"));
    setAutoFillBackground(true);
}

int CKarveloUIView::GetBitmapId() const {
    if (MatchesCode(m_company, GetInstallSetting("start_page_company_1")))
        return 374;
    if (MatchesCode(m_company, GetInstallSetting("start_page_company_2")))
        return 467;
    return 0;
}

void CKarveloUIView::paintEvent(QPaintEvent*) {
    if (!GetDocument())
        return;
    const int id = GetBitmapId();
    if (id == 0)
        return;
    QPixmap picture(QString(":/bitmaps/%1.png").arg(id));
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(rect(), picture);
}
