// What the answer-key screens share: texts by string id, the grid colour,
// and the file dialogs, which tests answer themselves.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "afx/cstring.h"
#include "ui/results/keys/KeySheets.h"

class CGridCtrl;
class QWidget;

QString KeyText(int id);
// A Yes/No question in the program's convention; true for Yes.
bool AskKeyYesNo(int stringId);
// The recognition settings' cell colour on the grid.
void SetKeyGridColour(CGridCtrl& grid);

enum class KeyFileMode { OpenOne, OpenMany, Folder };
using CKeyFileChooser = std::function<std::vector<CString>(QWidget* parent, KeyFileMode mode,
                                                           const QString& title, const QString& filter)>;
// The chosen files or folder; empty when cancelled.
std::vector<CString> ChooseKeyFiles(QWidget* parent, KeyFileMode mode, const QString& title,
                                    const QString& filter);
// Tests answer the file dialogs; an empty chooser restores them.
void SetKeyFileChooser(CKeyFileChooser chooser);

// The dataset builder of the key sheets; tests give their own, an empty one
// restores the program's.
KeyDatasetBuilder CurrentKeyDatasetBuilder();
void SetKeyDatasetBuilder(KeyDatasetBuilder builder);
