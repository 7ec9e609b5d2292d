/*
 * Builds a button panel from one static table and turns clicks into application commands.
 * Checkable tool buttons report through an exclusive group and the others through their own
 * connection, but both end in OnButton. That looks up the table row, sends its command and then
 * switches other buttons on or off as the row says. MarkTool works the opposite way, from a
 * command to the checked button.
 */
#include "ui/template/window/ImageControlView.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>

#include "afx/stringtable.h"
#include "qtafx/cmdtarget.h"
#include "qtafx/dialog.h"

namespace {

struct ButtonSpec {
    int id;
    unsigned command;
    int caption;  // string id
    bool tool;
    bool hidden;
    // Control ids that a click on this button switches on; the list below switches off.
    std::initializer_list<int> enable;
    std::initializer_list<int> disable;
};

// Row order is also screen order, since the constructor hands out grid columns as it walks the
// table.
const ButtonSpec kButtons[] = {
    {1189, 32939, 144, true, false, {1129, 1135}, {1136, 1197, 1198}},
    {1538, 32938, 199, true, false, {}, {}},
    {1190, 32883, 145, true, false, {1129, 1135, 1197, 1198}, {1136}},
    {1191, 32941, 39960, true, false, {1129, 1135}, {1136, 1197, 1198}},
    {1192, 32880, 61274, true, false, {1129, 1135, 1197, 1198}, {1136}},
    {1193, 32885, 61326, true, false, {1129, 1135, 1197, 1198}, {1136}},
    {1195, 32888, 150, true, false, {1129, 1135}, {1136, 1197, 1198}},
    {1196, 32943, 39961, true, false, {1129, 1135, 1197, 1198}, {1136}},
    {1200, 32899, 61269, true, true, {}, {}},
    {1197, 32935, 39962, false, false, {}, {}},
    {1198, 32936, 158, false, false, {}, {}},
    {1129, 32893, 39963, false, false, {}, {}},
    {1135, 32958, 39964, false, false, {}, {}},
    {1136, 32906, 39965, false, false, {}, {1136}},
    {1130, 32903, 39966, false, false, {}, {}},
    {1131, 32904, 39967, false, false, {}, {}},
    {1327, 32896, 39968, false, false, {}, {}},
    {1194, 32887, 39969, false, false, {}, {}},
    {1132, 32877, 39970, false, false, {}, {}},
    {1410, 32900, 39971, false, false, {}, {}},
    {1411, 32901, 39972, false, false, {}, {}},
    {1201, 32902, 39973, false, true, {}, {}},
};

const ButtonSpec* Spec(int id) {
    for (const ButtonSpec& b : kButtons)
        if (b.id == id)
            return &b;
    return nullptr;
}

}  // namespace

CImageControlView::CImageControlView(CKarveloUIDoc* document, QWidget* parent) : CView(document, parent) {
    m_tools = new QButtonGroup(this);
    m_tools->setExclusive(true);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(4);
    // Tools fill row 0 and actions row 1, each with its own column counter. Hidden buttons take no
    // column but still exist, so they can be found by id and, if tools, be checked.
    int toolColumn = 0, actionColumn = 0;
    for (const ButtonSpec& b : kButtons) {
        auto* button = new QPushButton(ToQString(LoadStringById(b.caption)), this);
        SetControlId(button, b.id);
        button->setAutoDefault(false);
        if (b.id == 1410 || b.id == 1411) {
            // The two picture buttons: zoom in and out.
            button->setText(b.id == 1410 ? "+" : "-");
            button->setToolTip(ToQString(LoadStringById(b.caption)));
            button->setFixedWidth(32);
        }
        if (b.tool) {
            button->setCheckable(true);
            m_tools->addButton(button, b.id);
        } else {
            // The id is captured by value because b is a loop reference that is gone by the time
            // of a click.
            connect(button, &QPushButton::clicked, this, [this, id = b.id] { OnButton(id); });
        }
        if (b.hidden) {
            button->hide();
            continue;
        }
        if (b.tool)
            grid->addWidget(button, 0, toolColumn++);
        else
            grid->addWidget(button, 1, actionColumn++);
    }
    // The stretch goes to the first column past the longer row, which keeps the buttons packed to
    // the left.
    grid->setColumnStretch(std::max(toolColumn, actionColumn), 1);
    grid->setRowStretch(2, 1);
    connect(m_tools, &QButtonGroup::idClicked, this, [this](int id) { OnButton(id); });
    // These start disabled and wait for a click whose row enables them.
    for (int id : {1129, 1135, 1136, 1197, 1198})
        EnableButton(id, false);
}

QPushButton* CImageControlView::Button(int id) const {
    return FindControl<QPushButton>(this, id);
}

void CImageControlView::EnableButton(int id, bool enable) {
    if (QPushButton* b = Button(id))
        b->setEnabled(enable);
}

// Only checks the button. setChecked does not emit the group's idClicked, so the command is not
// sent a second time.
void CImageControlView::MarkTool(unsigned command) {
    for (const ButtonSpec& b : kButtons)
        if (b.tool && b.command == command)
            if (QAbstractButton* button = m_tools->button(b.id))
                button->setChecked(true);
}

void CImageControlView::OnButton(int id) {
    const ButtonSpec* spec = Spec(id);
    if (!spec)
        return;
    // Without a router the command is dropped, but the button states below still change.
    if (CCommandRouter* router = AfxGetCommandRouter())
        router->SendCommand(spec->command);
    // Enabling runs first, so an id in both lists would end up disabled. Clicking 1189, for
    // example, enables 1129 and 1135, then disables 1136, 1197 and 1198.
    for (int e : spec->enable)
        EnableButton(e, true);
    for (int d : spec->disable)
        EnableButton(d, false);
}
