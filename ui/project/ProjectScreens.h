// What the project screens share: texts by string id, the dictionary grids'
// look, the selection of a grid, and the file dialogs (which tests replace).
#pragma once

#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "afx/cstring.h"

class CGridCtrl;
class QWidget;

QString ProjectText(int id);

// The program's message-box type for a Yes/No question (Yes answers IDOK).
constexpr unsigned kAskYesNo = 0x01000000;

// A dictionary grid: list mode with rows selected whole, one header row of
// height 25 with the columns' header strings and widths, data rows of height
// 25, centred text on the recognition settings' background colour.
void SetUpListGrid(CGridCtrl& grid, const std::vector<std::pair<int, int>>& columns);
// Replaces the data rows (the selection goes with them).
void FillListGrid(CGridCtrl& grid, const std::vector<std::vector<CString>>& rows);
// Selected data rows, 0-based, ascending.
std::vector<int> SelectedDataRows(const CGridCtrl& grid);

// The file dialogs of the project screens: an existing file to open, or a
// file to save (with the overwrite question). Empty when cancelled.
using CFileChooser = std::function<CString(QWidget* parent, bool save, const QString& filter)>;
CString ChooseFile(QWidget* parent, bool save, const QString& filter);
// Tests answer the file dialogs themselves; an empty chooser restores them.
void SetFileChooser(CFileChooser chooser);
