/*
 * Gives template pages their images, either from files on disk or from a scanner run on a worker
 * thread. Both sources collect decoded images in m_loadedImages, and AssignLoadedImages then
 * places a single one or asks how to spread several. Placements go into the journal, and the tree
 * and preview are drawn from a CTemplateWorkingList built afresh from course and journal. While a
 * scan runs, the worker drives the m_twain control and shares flags such as m_acquiring, m_closing
 * and m_threadDone with the page. The worker posts interface work to the UI thread and never waits
 * for it, and it must be joined before the control is replaced or destroyed.
 */
#include "ui/template/wizard/CreateTemplateLoadImageDlg.h"

#include <QButtonGroup>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>

#include "afx/module.h"
#include "afx/profile.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Page.h"
#include "logic/CxImage.h"
#include "qtafx/messagebox.h"
#include "qtafx/uithread.h"
#include "scanner/Twain1.h"
#include "ui/project/ProjectScreens.h"
#include "ui/shell/services/FileUtils.h"
#include "ui/template/wizard/IdenSetScanDlg.h"
#include "ui/template/wizard/ImagePreview.h"
#include "ui/template/wizard/LoadImageWayDlg.h"
#include "ui/template/wizard/LoadImageWaySelectDlg.h"
#include "ui/template/wizard/ScannerScreens.h"
#include "ui/template/wizard/Selectscanner.h"
#include "ui/template/wizard/WizardScreens.h"

namespace {

// [scanner] ProductName: at most 50 characters.
CString StoredScannerName(const CString& ini) {
    // The empty default lets the scan thread tell that no scanner has been stored. OnSelectScanner
    // reads the same key with the default source as its fallback.
    return GetPrivateProfileString("scanner", "ProductName", "", 51, ini.GetString());
}

CString FileNamePart(const CString& path) {
    // Only "/" separates folders here: "/scan/a.jpg" has its last slash at 5 and gives "a.jpg". A
    // path without one is returned whole.
    const int slash = path.ReverseFind('/');
    return slash < 0 ? path : path.Mid(slash + 1);
}

// The scanner save folder; an empty one means the home folder.
CString SaveFolderOf(const CScanConfig& config) {
    return config.m_saveFolder.IsEmpty() ? FromQString(QDir::homePath()) : config.m_saveFolder;
}

}  // namespace

// The scan thread copies m_self into a QPointer, so that work it has posted can find out on the UI
// thread whether the page still exists.
CCreateTemplateLoadImageDlg::CCreateTemplateLoadImageDlg(QWidget* parent)
    : CGuideDialog(323, parent),
      m_configIni(GetModuleDirectory() + "/config.ini"),
      m_self(this),
      m_tree(new QTreeWidget(this)),
      m_disk(new QRadioButton(WizardText(39910), this)),
      m_scanner(new QRadioButton(WizardText(39911), this)),
      m_path(new QLineEdit(this)),
      m_preview(new QLabel(this)),
      m_previewBox(240, 320) {
    setWindowTitle(WizardText(39909));
    SetControlId(m_tree, 1091);
    SetControlId(m_disk, 1080);
    SetControlId(m_scanner, 1081);
    SetControlId(m_path, 1082);
    SetControlId(m_preview, 1101);
    m_tree->setHeaderHidden(true);
    m_tree->setMinimumWidth(200);
    m_preview->setFrameShape(QFrame::Box);
    m_preview->setFixedSize(m_previewBox);
    auto* modes = new QButtonGroup(this);
    modes->addButton(m_disk, 0);
    modes->addButton(m_scanner, 1);
    m_browse = MakeButton(1083, LoadStringById(39643));
    m_startScan = MakeButton(1084, LoadStringById(39912));
    m_selectScanner = MakeButton(1093, LoadStringById(39913));
    m_scannerSettings = MakeButton(1092, LoadStringById(39914));
    m_stop = MakeButton(1094, LoadStringById(39915));
    QPushButton* custom = MakeButton(1165, LoadStringById(39916));
    m_back = MakeButton(1085, LoadStringById(39650));

    auto* controls = new QGridLayout;
    controls->addWidget(m_disk, 0, 0);
    controls->addWidget(new QLabel(WizardText(39917), this), 1, 0);
    controls->addWidget(m_path, 1, 1, 1, 2);
    controls->addWidget(m_browse, 1, 3);
    controls->addWidget(m_scanner, 2, 0);
    controls->addWidget(m_startScan, 3, 0);
    controls->addWidget(m_selectScanner, 3, 1);
    controls->addWidget(m_scannerSettings, 3, 2);
    controls->addWidget(m_stop, 3, 3);
    auto* right = new QVBoxLayout;
    right->addLayout(controls);
    right->addWidget(m_preview, 0, Qt::AlignLeft | Qt::AlignTop);
    right->addStretch();
    auto* body = new QHBoxLayout;
    body->addWidget(m_tree);
    body->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(custom);
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(MakeButton(1, LoadStringById(39651), true));
    buttons->addWidget(MakeButton(2, LoadStringById(39633)));
    auto* root = new QVBoxLayout(this);
    root->addLayout(body, 1);
    root->addLayout(buttons);
    resize(720, 480);

    // A clicked signal comes from the user and not from setChecked, so ControlsForMode can set the
    // radio buttons without running these handlers.
    connect(m_disk, &QRadioButton::clicked, this, [this] {
        m_sourceMode = 0;
        SetControls(kDiskSet);
    });
    connect(m_scanner, &QRadioButton::clicked, this, [this] {
        m_sourceMode = 1;
        SetControls(kScannerSet);
    });
    // Only typing raises textEdited. Code that calls setText must therefore keep m_pathText in
    // step itself.
    connect(m_path, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_pathText = FromQString(text); });
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_startScan, &QPushButton::clicked, this, [this] { OnStartScan(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { OnStop(); });
    connect(m_selectScanner, &QPushButton::clicked, this, [this] { OnSelectScanner(); });
    connect(m_scannerSettings, &QPushButton::clicked, this, [this] { OnScannerSettings(); });
    connect(custom, &QPushButton::clicked, this, [this] { OpenCustomAssignment(); });
    connect(m_back, &QPushButton::clicked, this, [this] { ChangePage(-1); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { OnTreeSelection(); });
}

CCreateTemplateLoadImageDlg::~CCreateTemplateLoadImageDlg() {
    // The worker holds a plain pointer to the control, so it has to be finished before the control
    // is destroyed.
    StopScanThread();
    m_twain.reset();
}

void CCreateTemplateLoadImageDlg::StopScanThread() {
    // Both flags are needed. The worker may set m_acquiring to true just after it is cleared here,
    // and m_closing still ends its wait loop in that case. Joining from the UI thread does not
    // deadlock on posted work, since the worker does not wait for it.
    m_closing = true;
    m_acquiring = false;
    if (m_scanThread.joinable())
        m_scanThread.join();
    // Left set, the flag would end the wait loop of a later run at once.
    m_closing = false;
}

void CCreateTemplateLoadImageDlg::OnOpenPage() {
    m_back->setVisible(m_wizardMode);
    if (m_course)
        m_scanConfig = m_course->GetScanConfig();
    FillTree();
    ControlsForMode();
}

void CCreateTemplateLoadImageDlg::OnOK() {
    EndDialog(IDOK);
}

void CCreateTemplateLoadImageDlg::OnCancel() {
    EndDialog(IDCANCEL);
}

// The three sets exclude each other. During a scan only Stop is enabled among these controls,
// which keeps the user from starting a second run or changing the scanner settings meanwhile.
void CCreateTemplateLoadImageDlg::SetControls(ControlSet set) {
    m_browse->setEnabled(set == kDiskSet);
    m_path->setEnabled(set == kDiskSet);
    m_startScan->setEnabled(set == kScannerSet);
    m_selectScanner->setEnabled(set == kScannerSet);
    m_scannerSettings->setEnabled(set == kScannerSet);
    m_stop->setEnabled(set == kScanningSet);
}

void CCreateTemplateLoadImageDlg::ControlsForMode() {
    m_disk->setChecked(m_sourceMode == 0);
    m_scanner->setChecked(m_sourceMode == 1);
    m_path->setText(ToQString(m_pathText));
    SetControls(m_sourceMode == 1 ? kScannerSet : kDiskSet);
}

// ------------------------------------------------------- tree and preview

void CCreateTemplateLoadImageDlg::FillTree() {
    CTemplateWorkingList list(m_course, m_journal);
    // Clearing the tree changes its current item. Unblocked, that would run OnTreeSelection and
    // set m_selectedItemNumber to 0 before the loop below can look for the old selection.
    const QSignalBlocker quiet(m_tree);
    m_tree->clear();
    int number = 1;
    QTreeWidgetItem* selected = nullptr;
    for (int t = 0; t < list.TemplateCount(); ++t) {
        auto* root = new QTreeWidgetItem(m_tree, {ToQString(list.Template(t)->GetName())});
        root->setData(0, Qt::UserRole, 0);
        // Pages are numbered from 1 straight through all templates, while template rows carry 0.
        // With two templates of three pages, the second page of the second template is number 5.
        for (int p = 0; p < list.PageCount(t); ++p, ++number) {
            auto* item = new QTreeWidgetItem(root, {ToQString(list.Page(t, p)->GetName())});
            item->setData(0, Qt::UserRole, number);
            if (number == m_selectedItemNumber)
                selected = item;
        }
        root->setExpanded(true);
    }
    // The counter ends one past the last page: six pages leave 7, and an empty list leaves 1. The
    // scan thread reads this value.
    m_pageTotalPlusOne = number;
    if (selected)
        m_tree->setCurrentItem(selected);
}

void CCreateTemplateLoadImageDlg::OnTreeSelection() {
    QTreeWidgetItem* item = m_tree->currentItem();
    m_selectedItemNumber = item ? item->data(0, Qt::UserRole).toInt() : 0;
    CTemplateWorkingList list(m_course, m_journal);
    // Turning the number back into template and page uses the first template's page count, so it
    // relies on the templates having equally many pages.
    const CTreeSelection s = SelectionOfItem(m_selectedItemNumber, list.TemplateCount(), list.PageCount(0));
    m_selectedTemplate = s.templateIndex;
    m_selectedPage = s.pageIndex;
    if (m_selectedTemplate < 0)
        return;
    ShowPreview();
    // When the working list has no such page, the path shown before stays.
    if (CPage* page = list.Page(m_selectedTemplate, m_selectedPage))
        m_pathText = page->GetImagePath();
    m_path->setText(ToQString(m_pathText));
}

void CCreateTemplateLoadImageDlg::ShowPreview() {
    CTemplateWorkingList list(m_course, m_journal);
    CPage* page = list.Page(m_selectedTemplate, m_selectedPage);
    // The box returned by DrawPreview replaces the one passed in, so each drawing starts from the
    // result of the one before.
    if (page && page->GetImage())
        m_previewBox = DrawPreview(m_preview, static_cast<const CxImage*>(page->GetImage()), m_previewBox);
}

// ------------------------------------------------------------ disk images

void CCreateTemplateLoadImageDlg::ReleaseUnusedImages() {
    CTemplateWorkingList list(m_course, m_journal);
    // Images that the course or journal still uses must survive. The others go, and m_loadedImages
    // is emptied with them because its entries point to images that may just have been released.
    m_images.ReleaseAllBut(list.Images());
    m_loadedImages.clear();
}

void CCreateTemplateLoadImageDlg::OnBrowse() {
    ReleaseUnusedImages();
    for (const CString& file : ChooseImageFiles(this)) {
        CxImage* image = m_images.Decode(file);
        // One file that cannot be decoded ends the whole choice without an assignment. Images
        // decoded before it stay in m_loadedImages, where the custom assignment can still take
        // them up, until the next release.
        if (!image) {
            AfxMessageBox((file + LoadStringById(186)).GetString());
            return;
        }
        m_loadedImages.push_back({file, FileNamePart(file), image});
    }
    if (!m_loadedImages.empty())
        AssignLoadedImages();
}

// ------------------------------------------------------------- assignment

void CCreateTemplateLoadImageDlg::AssignLoadedImages() {
    if (m_loadedImages.size() == 1)
        PlaceSingleImage();
    else if (m_loadedImages.size() > 1)
        ChooseLoadWay();
    // Runs even after a cancelled dialog. The earlier paths may have changed the journal, and the
    // tree is built from it.
    FillTree();
}

void CCreateTemplateLoadImageDlg::PlaceSingleImage() {
    if (m_loadedImages.empty())
        return;
    const LoadedImage& image = m_loadedImages.front();
    CTemplateWorkingList before(m_course, m_journal);
    // Looked up before placing, because the call below may change the journal. The path box and
    // preview are refreshed only if a page was selected at that point.
    const bool selected = before.Page(m_selectedTemplate, m_selectedPage) != nullptr;
    if (::PlaceSingleImage(m_course, m_journal, image, m_selectedTemplate, m_selectedPage)) {
        if (selected) {
            m_pathText = image.path;
            m_path->setText(ToQString(m_pathText));
            ShowPreview();
        }
        return;
    }
    if (AfxMessageBox(187, kAskYesNo) == IDOK)
        OpenCustomAssignment();
}

void CCreateTemplateLoadImageDlg::ChooseLoadWay() {
    CTemplateWorkingList list(m_course, m_journal);
    CLoadImageWaySelectDlg dlg(this);
    dlg.m_blankPages = list.BlankPageCount();
    // The product counts on each template having as many pages as the last one: two templates of
    // three pages give 6.
    dlg.m_totalPages = list.TemplateCount() * list.PageCount(list.TemplateCount() - 1);
    dlg.m_images = static_cast<int>(m_loadedImages.size());
    // This is only the proposal the dialog opens with. The branches below read m_way again after
    // the user has confirmed.
    dlg.m_way = PreselectLoadWay(dlg.m_totalPages, dlg.m_blankPages, dlg.m_images);
    dlg.m_startAtSelection = list.Page(m_selectedTemplate, m_selectedPage) ? 1 : 0;
    if (dlg.DoModal() != IDOK)
        return;
    m_startAtSelection = dlg.m_startAtSelection;
    if (dlg.m_way == kLoadOverwrite)
        LoadImagesInOrder(false);
    else if (dlg.m_way == kLoadBlankPages)
        LoadImagesInOrder(true);
    else
        OpenCustomAssignment();
}

// Uses m_startAtSelection as ChooseLoadWay stored it from the dialog, so that has to happen first.
// With blankOnly the user chose to fill blank pages, otherwise to overwrite.
void CCreateTemplateLoadImageDlg::LoadImagesInOrder(bool blankOnly) {
    ::LoadImagesInOrder(m_course, m_journal, m_loadedImages, m_startAtSelection == 1, m_selectedTemplate,
                        m_selectedPage, blankOnly);
}

void CCreateTemplateLoadImageDlg::OpenCustomAssignment() {
    CLoadImageWayDlg dlg(m_course, m_journal, m_loadedImages, this);
    if (dlg.DoModal() != IDOK)
        return;
    // The dialog's journal is taken over only after OK. The tree is then rebuilt, since it shows
    // what course and journal give together.
    m_journal = dlg.m_journal;
    FillTree();
}

// --------------------------------------------------------------- scanning

void CCreateTemplateLoadImageDlg::CreateTwainControl() {
    // A run's thread still drives the present control: it stays.
    if (IsScanThreadRunning())
        return;
    // A finished thread stays joinable until it is joined, and assigning a new std::thread over a
    // joinable one ends the program. The join also ensures nobody uses the old control when it is
    // replaced below.
    if (m_scanThread.joinable())
        m_scanThread.join();
    m_twain = std::make_unique<CTwain1>();
    connect(m_twain.get(), &CTwain1::ImageReady, this, [this] { OnImageReady(); });
    connect(m_twain.get(), &CTwain1::ScanAborted, this, [](const QString& reason) { OnScanAborted(reason); });
    // Clearing the flag lets the worker leave its wait loop and post the assignment of the images.
    connect(m_twain.get(), &CTwain1::RunEnded, this, [this] { m_acquiring = false; });
}

void CCreateTemplateLoadImageDlg::OnStartScan() {
    if (IsScanThreadRunning())
        return;
    SetControls(kScanningSet);
    // Has to come before the new thread is made: it joins the previous one and supplies the
    // control whose pointer the worker takes at its start.
    CreateTwainControl();
    const CScanConfig current = m_course ? m_course->GetScanConfig() : m_scanConfig;
    CreateDirectoryPath(SaveFolderOf(current) + "/temp");
    // Done before the worker starts, so that OnImageReady collects this run's images in an empty
    // list.
    ReleaseUnusedImages();
    // Reset before the thread exists. Done afterwards, it could overwrite the true that a quickly
    // failing worker has already stored.
    m_threadDone = false;
    try {
        m_scanThread = std::thread([this] { TemplateScanThreadProc(this); });
    } catch (const std::system_error&) {
        // No thread came into being, so nobody else would set the flag or bring the scanner
        // buttons back.
        m_threadDone = true;
        SetControls(kScannerSet);
    }
}

void CCreateTemplateLoadImageDlg::OnStop() {
    // Only asks for the end. The worker's wait loop looks at the flag about every 20 ms, then
    // posts the assignment of what has arrived, and OnImageReady checks it as each image comes in.
    m_acquiring = false;
}

void CCreateTemplateLoadImageDlg::OnImageReady() {
    CTwain1* twain = m_twain.get();
    if (!twain)
        return;
    // A run that was stopped can still deliver an image. The control is told through these calls,
    // yet the image at hand goes on to be saved and listed like the others.
    if (!m_acquiring.load()) {
        if (!twain->InvokeBoolMethod33())
            twain->InvokeMethod29();
    }
    const CScanTime now = ScanTimeNow();
    // The newest image is the last one in the control: with three images held, the index is 2.
    const int index = twain->GetImageCount() - 1;
    const bool jpeg = twain->GetIntProperty60() != 0;
    if (!jpeg) {
        const int bits = twain->GetImageBitDepth(index);
        twain->SetTiffCompression(bits == 1 ? 4 : bits == 8 ? 1 : 5);
    } else {
        twain->SetJpegQuality(70);
    }
    const CString file = ScanFileName(SaveFolderOf(m_scanConfig), now, m_fileCounter, jpeg);
    // Counted before the save is tried, so a failed save does not hand its number to the next
    // image.
    ++m_fileCounter;
    if (!twain->SaveImageToFile(index, file))
        return;
    twain->InvokeBoolMethod114(index);
    // The image is decoded from the saved file and not taken from the control, so the page works
    // with the same data that is on disk.
    CxImage* image = m_images.Decode(file);
    if (!image) {
        AfxMessageBox((file + LoadStringById(186)).GetString());
        return;
    }
    m_loadedImages.push_back({file, FileNamePart(file), image});
}

unsigned TemplateScanThreadProc(CCreateTemplateLoadImageDlg* page) {
    // The guard is tested inside the posted functions, on the UI thread, because the page may be
    // destroyed between posting and running.
    const QPointer<CCreateTemplateLoadImageDlg> guard = page->m_self;
    CTwain1* twain = page->m_twain.get();
    // Messages and the controls belong to the UI thread: hand them over and
    // never wait for it.
    auto message = [guard](const CString& text) {
        RunOnUiThread([guard, text] {
            if (guard)
                ShowScannerMessage(text, guard);
        });
    };
    // Stays false when the run fails before acquiring, so the function posted at the end then only
    // restores the buttons.
    bool assign = false;
    try {
        // The steps sit in a lambda called on the spot, so each early return ends just the scan
        // and still reaches the common ending that restores the buttons and sets m_threadDone.
        [&] {
            if (!twain)
                return;
            if (!twain->OpenSourceManager()) {
                message(LoadStringById(39931));
                return;
            }
            const CString stored = StoredScannerName(page->m_configIni);
            if (stored.IsEmpty()) {
                message(LoadStringById(39934));
                return;
            }
            int source = -1;
            // The name must match the stored one exactly, and names containing "WIA" are passed
            // over. The loop does not stop at a match, so of two equal names the later source is
            // used.
            for (int i = 0; i < twain->GetSourceCount(); ++i) {
                const CString name = twain->GetSourceName(i);
                if (name.Find("WIA") < 0 && name == stored)
                    source = i;
            }
            if (source == -1) {
                message(LoadStringById(39935));
                return;
            }
            twain->SetSourceIndex(source);
            if (twain->GetIntProperty21() != 1 || !twain->InvokeBoolMethod22()) {
                // Said, rather than ending the click without a word.
                CString text;
                text.Format(LoadStringById(39937).GetString(), twain->GetLastError().GetString());
                message(text);
                return;
            }
            twain->SetIntProperty37(0);
            twain->SetIntProperty44(0);
            twain->SetIntProperty39(1);
            twain->SetIntProperty52(1);
            twain->SetIntProperty141(0);
            int compression = 0;
            // OnImageReady treats a nonzero value of this same property as JPEG when it chooses
            // the file format.
            if (twain->GetIntProperty60() != 0) {
                twain->SetIntProperty45(stored.Find("Canon") >= 0 ? 2 : 0);
                compression = 6;
            } else {
                twain->SetIntProperty45(2);
            }
            twain->SetIntProperty82(compression);
            twain->SetIntProperty55(page->m_pageTotalPlusOne.load());
            twain->SetResolution(CIdenSetScanDlg::ResolutionDpi(page->m_scanConfig.m_resolution));
            twain->SetDuplex(page->m_scanConfig.m_duplex == 1);
            // Set before AcquireImages, so that an end of run reported during that call is not
            // overwritten and the loop below cannot wait for an event already past.
            page->m_acquiring = true;
            twain->InvokeBoolMethod32(1);
            if (!twain->AcquireImages())
                page->m_acquiring = false;
            // The thread stays alive while images come in. It leaves when the run ends, when the
            // user stops it or when the page is closing.
            while (page->m_acquiring.load() && !page->m_closing.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            assign = true;
        }();
    } catch (...) {
        // After an exception, the images that did arrive are still offered for assignment.
        assign = true;
    }
    // Controls and m_loadedImages are handled on the UI thread. An empty list skips the
    // assignment, so a run without images only gives the buttons back.
    RunOnUiThread([guard, assign] {
        if (!guard)
            return;
        guard->SetControls(CCreateTemplateLoadImageDlg::kScannerSet);
        if (assign && !guard->m_loadedImages.empty())
            guard->AssignLoadedImages();
    });
    // The worker's last access to the page, made on failed runs too. It marks the run as finished,
    // so a later start can join this thread and make a new control.
    page->m_threadDone = true;
    return 0;
}

// -------------------------------------------------------- scanner choice

void CCreateTemplateLoadImageDlg::OnSelectScanner() {
    CreateTwainControl();
    CTwain1* twain = m_twain.get();
    // During a run CreateTwainControl leaves the old control in place, so the running thread has
    // to be checked here before the control is touched.
    if (!twain || IsScanThreadRunning())
        return;
    CScanConfig settings = m_course ? m_course->GetScanConfig() : m_scanConfig;
    if (!twain->OpenSourceManager()) {
        ShowScannerMessage(LoadStringById(39931), this);
        return;
    }
    if (twain->GetSourceCount() == 0) {
        ShowScannerMessage(LoadStringById(39933), this);
        twain->CloseSourceManager();
        return;
    }
    // Without a stored name, the default source is the one to be preselected.
    const CString stored = GetPrivateProfileString(
        "scanner", "ProductName", twain->GetSourceName(twain->GetDefaultSourceIndex()).GetString(), 51,
        m_configIni.GetString());
    CSelectscanner dlg(this);
    // Skipping WIA sources makes dialog rows differ from source indices, so both are kept side by
    // side. Sources A, WIA-A and B give the names A and B with the indices 0 and 2.
    for (int i = 0; i < twain->GetSourceCount(); ++i) {
        const CString name = twain->GetSourceName(i);
        if (name.Find("WIA") >= 0)
            continue;
        // The name is not in the list yet, so the present size is the row it is about to get.
        if (name == stored)
            dlg.m_preselected = static_cast<int>(dlg.m_names.size());
        dlg.m_sourceIndices.push_back(i);
        dlg.m_names.push_back(name);
    }
    if (dlg.DoModal() == IDOK && dlg.m_chosen) {
        // The result is used as a source index, not as a dialog row. The name must be fetched
        // while the source manager is still open.
        settings.m_scannerName = twain->GetSourceName(dlg.m_result);
        // The scan thread looks for its scanner under this key, while the copy in the settings
        // goes to the course.
        WritePrivateProfileString("scanner", "ProductName", settings.m_scannerName.GetString(),
                                  m_configIni.GetString());
    }
    twain->CloseSourceManager();
    // Reached after a cancel as well, in which case the settings go back as they were read.
    m_scanConfig = settings;
    if (m_course)
        m_course->SetScanConfig(settings);
}

void CCreateTemplateLoadImageDlg::OnScannerSettings() {
    if (!m_course)
        return;
    CreateTwainControl();
    // Read afresh from the course, so the dialog starts from the stored values and not from an
    // older copy in the page.
    m_scanConfig = m_course->GetScanConfig();
    CIdenSetScanDlg dlg(this);
    dlg.m_resolution = m_scanConfig.m_resolution;
    dlg.m_sides = m_scanConfig.m_duplex;
    dlg.m_saveFolder = m_scanConfig.m_saveFolder;
    if (dlg.DoModal() != IDOK)
        return;
    m_scanConfig.m_resolution = dlg.m_resolution;
    m_scanConfig.m_duplex = dlg.m_sides;
    // An empty folder is allowed: SaveFolderOf replaces it with the home folder when a path is
    // needed.
    m_scanConfig.m_saveFolder = dlg.m_saveFolder;
    // Both copies must agree. The scan thread takes resolution and duplex from m_scanConfig, while
    // OnOpenPage loads that member from the course again.
    m_course->SetScanConfig(m_scanConfig);
}
