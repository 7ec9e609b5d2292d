// What the template wizard's screens share: texts by string id and the
// image file chooser (which tests replace).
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
