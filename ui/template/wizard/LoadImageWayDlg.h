// CLoadImageWayDlg (dialog 342, "自定義圖像載入方式"): one grid row per
// template page whose drop-down cell picks the page's image among the
// choices (the loaded images, then the pages' own). It works on a copy of
// the image page's journal; OK appends a record for each changed row.
#pragma once

#include <vector>

#include "qtafx/dialog.h"
#include "ui/project/PendingJournal.h"
#include "ui/template/wizard/TemplateWizardModel.h"

class CCourse;
class CGridCtrl;
class QComboBox;
class QLabel;

class CLoadImageWayDlg : public CDialog {
    Q_OBJECT
public:
    CLoadImageWayDlg(CCourse* course, const CPendingJournal& journal, const std::vector<LoadedImage>& loaded,
                     QWidget* parent = nullptr);

    CPendingJournal m_journal;
    const std::vector<LoadedImage>& Choices() const { return m_choices; }
    CGridCtrl* Grid() const { return m_grid; }
    // The drop-down of data row `row` (from 1).
    QComboBox* RowBox(int row) const;
    void OnGridClick(int row, int col);

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    CCourse* m_course;
    std::vector<LoadedImage> m_loaded;
    std::vector<LoadedImage> m_choices;
    std::vector<LoadedImage> m_pageImages;
    CGridCtrl* m_grid;
    QLabel* m_preview;
    QSize m_previewBox;
};
