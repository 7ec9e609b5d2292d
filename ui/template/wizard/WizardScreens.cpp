/*
 * Supplies the wizard's screens with texts and image paths, converting between QString and
 * CString. A chooser given to SetImageFilesChooser is kept in one variable for the whole program
 * and replaces the file dialog until an empty one is set.
 */
#include "ui/template/wizard/WizardScreens.h"

#include <QDir>
#include <QFileDialog>
#include <QImageReader>

#include "afx/stringtable.h"
#include "qtafx/dialog.h"

namespace {
CImageFilesChooser g_imageChooser;

// "All Image Files" first, then one entry per format the image codecs read
// (icons and metafiles left out).
QString ImageFilter() {
    QStringList patterns, entries;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        const QString f = QString::fromLatin1(format).toLower();
        // The lower-casing above lets these names match however the codec spells them.
        if (f == "ico" || f == "cur" || f == "icns" || f == "emf" || f == "wmf")
            continue;
        patterns << "*." + f;
        entries << f.toUpper() + " (*." + f + ")";
    }
    return "All Image Files (" + patterns.join(' ') + ");;" + entries.join(";;") + ";;All Files (*)";
}
}  // namespace

QString WizardText(int id) {
    return ToQString(LoadStringById(id));
}

std::vector<CString> ChooseImageFiles(QWidget* parent) {
    if (g_imageChooser)
        return g_imageChooser(parent);
    std::vector<CString> files;
    // A cancelled dialog returns an empty list, so the result is empty too.
    for (const QString& f : QFileDialog::getOpenFileNames(parent, QString(), QDir::homePath(), ImageFilter()))
        files.push_back(FromQString(f));
    return files;
}

void SetImageFilesChooser(CImageFilesChooser chooser) {
    g_imageChooser = std::move(chooser);
}
