/*
 * Gives the answer-key screens their shared texts, yes/no box, grid colour and file dialogs. Two
 * process-wide hooks, a file chooser and a dataset builder, replace the built-in behaviour while
 * they are set; an empty function brings the built-in one back. With the built-in dialogs a cancel
 * comes back as an empty list, whichever mode was asked for.
 */
#include "ui/results/keys/KeyScreens.h"

#include <QDir>
#include <QFileDialog>

#include "afx/stringtable.h"
#include "element/IdenParms.h"
#include "grid/GridCtrl.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"

namespace {
CKeyFileChooser g_chooser;
KeyDatasetBuilder g_builder;
}  // namespace

QString KeyText(int id) {
    return ToQString(LoadStringById(id));
}

bool AskKeyYesNo(int stringId) {
    // The program's box type for Yes/No; its hook gives Yes back as IDOK.
    const int answer = AfxMessageBox(stringId, 0x01000000);
    return answer == IDOK || answer == IDYES;
}

void SetKeyGridColour(CGridCtrl& grid) {
    CLogicGlobalPtr global;
    // Without global settings the grid keeps the colour it has.
    if (const CIdenParms* parms = global.GetGlobalPtr())
        grid.SetBkColor(RGB(parms->RGB_RED, parms->RGB_GREEN, parms->RGB_BLUE));
}

std::vector<CString> ChooseKeyFiles(QWidget* parent, KeyFileMode mode, const QString& title,
                                    const QString& filter) {
    if (g_chooser)
        return g_chooser(parent, mode, title, filter);
    std::vector<CString> chosen;
    switch (mode) {
        case KeyFileMode::OpenOne: {
            const QString file = QFileDialog::getOpenFileName(parent, title, QDir::homePath(), filter);
            if (!file.isEmpty())
                chosen.push_back(FromQString(file));
            break;
        }
        case KeyFileMode::OpenMany:
            // A cancelled dialog gives an empty list here, so the loop adds nothing.
            for (const QString& file : QFileDialog::getOpenFileNames(parent, title, QDir::homePath(), filter))
                chosen.push_back(FromQString(file));
            break;
        case KeyFileMode::Folder: {
            const QString folder = QFileDialog::getExistingDirectory(parent, title, QDir::homePath());
            if (!folder.isEmpty())
                chosen.push_back(FromQString(folder));
            break;
        }
    }
    return chosen;
}

void SetKeyFileChooser(CKeyFileChooser chooser) {
    g_chooser = std::move(chooser);
}

KeyDatasetBuilder CurrentKeyDatasetBuilder() {
    // Returned by value, so a read already under way keeps its builder when the hook is replaced.
    // The fallback is needed because calling an empty std::function throws.
    return g_builder ? g_builder : KeyDatasetBuilder(BuildKeyDataset);
}

void SetKeyDatasetBuilder(KeyDatasetBuilder builder) {
    g_builder = std::move(builder);
}
