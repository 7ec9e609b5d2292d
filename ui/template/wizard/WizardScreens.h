// What the template wizard's screens share: texts by string id, the image
// file chooser (which tests replace), and the scanner messages (caption
// "提示", error icon).
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "afx/cstring.h"

class QWidget;

QString WizardText(int id);

// The image files to read, in the order chosen; empty when cancelled.
using CImageFilesChooser = std::function<std::vector<CString>(QWidget* parent)>;
std::vector<CString> ChooseImageFiles(QWidget* parent);
void SetImageFilesChooser(CImageFilesChooser chooser);

// A scanner problem: the text with caption string 39932 and the error icon.
void ShowScannerMessage(const CString& text, QWidget* parent = nullptr);
