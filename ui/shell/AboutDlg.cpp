/*
 * Builds the whole dialog in its constructor, with the icon beside the title and version on top
 * and the button in a row below, and loads its texts by id.
 */
#include "ui/shell/AboutDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "ui/shell/KarveloUIApp.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(100, parent) {
    setWindowTitle(ToQString(LoadStringById(39130)));
    auto* icon = new QLabel(this);
    icon->setObjectName("productIcon");
    icon->setPixmap(ProductIcon().pixmap(48, 48));
    CString version;
    // The loaded string is itself the format, so each translation needs a placeholder that fits
    // KARVELO_VERSION.
    version.Format(LoadStringById(39131).GetString(), KARVELO_VERSION);
    auto* text = new QLabel(ToQString(LoadStringById(128) + "\n" + version), this);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(39001), true));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}
