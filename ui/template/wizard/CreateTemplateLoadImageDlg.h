// CCreateTemplateLoadImageDlg (dialog 323, "新增樣板：圖像導入"): gives the
// pages of the subject's templates their blank-sheet images, read from disk
// or scanned. Every image read joins the loaded-image list; the assignment
// step then appends replace records to the page's journal. The tree and the
// preview show the working list (the subject with the journal replayed).
//
// Scanning runs TemplateScanThreadProc, which drives the page's scanner but
// never a widget: its messages and the assignment step are handed to the UI
// thread, and the scanner's events arrive there too. The page waits for its
// thread when it goes.
#pragma once

#include <QPointer>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "afx/cstring.h"
#include "element/ScanConfig.h"
#include "ui/project/GuideDialog.h"
#include "ui/template/wizard/TemplateWizardModel.h"

class CTwain1;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

class CCreateTemplateLoadImageDlg : public CGuideDialog {
    Q_OBJECT
public:
    explicit CCreateTemplateLoadImageDlg(QWidget* parent = nullptr);
    ~CCreateTemplateLoadImageDlg() override;

    int m_sourceMode = 0;
    CString m_pathText;
    int m_selectedTemplate = -1;
    int m_selectedPage = -1;
    int m_selectedItemNumber = 0;
    std::vector<LoadedImage> m_loadedImages;
    int m_startAtSelection = 0;
    CScanConfig m_scanConfig;
    std::atomic<bool> m_acquiring{false};
    int m_fileCounter = 1;
    std::atomic<int> m_pageTotalPlusOne{1};
    // Shown as the wizard's last page (back button) or alone.
    bool m_wizardMode = true;
    // Where [scanner] ProductName is kept.
    CString m_configIni;

    // The images this page decoded; the finish hands them to the subject.
    CWizardImages& Images() { return m_images; }
    void ReleaseUnusedImages();
    void CreateTwainControl();
    CTwain1* TwainControl() const { return m_twain.get(); }
    bool IsScanThreadRunning() const { return m_scanThread.joinable() && !m_threadDone.load(); }

    void OnBrowse();
    void OnStartScan();
    void OnStop();
    void OnSelectScanner();
    void OnScannerSettings();
    void OnTreeSelection();
    // The assignment step for the loaded images.
    void AssignLoadedImages();
    void PlaceSingleImage();
    void ChooseLoadWay();
    void LoadImagesInOrder(bool blankOnly);
    void OpenCustomAssignment();

    QTreeWidget* Tree() const { return m_tree; }

    friend unsigned TemplateScanThreadProc(CCreateTemplateLoadImageDlg* page);

protected:
    void OnOpenPage() override;
    void OnOK() override;
    void OnCancel() override;

private:
    enum ControlSet { kDiskSet, kScannerSet, kScanningSet };
    void SetControls(ControlSet set);
    void ControlsForMode();
    void FillTree();
    void ShowPreview();
    void OnImageReady();
    void StopScanThread();

    CWizardImages m_images;
    // Made on the UI thread; the scan thread hands work back through it.
    QPointer<CCreateTemplateLoadImageDlg> m_self;
    std::unique_ptr<CTwain1> m_twain;
    std::thread m_scanThread;
    std::atomic<bool> m_threadDone{true};
    std::atomic<bool> m_closing{false};

    QTreeWidget* m_tree;
    QRadioButton* m_disk;
    QRadioButton* m_scanner;
    QLineEdit* m_path;
    QLabel* m_preview;
    QSize m_previewBox;
    QPushButton* m_browse;
    QPushButton* m_startScan;
    QPushButton* m_selectScanner;
    QPushButton* m_scannerSettings;
    QPushButton* m_stop;
    QPushButton* m_back;
};

// The worker of a scan run (returns 0).
unsigned TemplateScanThreadProc(CCreateTemplateLoadImageDlg* page);
