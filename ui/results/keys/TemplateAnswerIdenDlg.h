// CTemplateAnswerIdenDlg (dialog 370): the scanned key sheets, one image per
// page of each template of a subject. After IDOK, m_result holds per
// template the ";"-joined page images, up to its first page without one.
#pragma once

#include <QImage>
#include <QPointer>
#include <vector>

#include "afx/cstring.h"
#include "qtafx/dialog.h"
#include "ui/results/keys/KeySheets.h"

class CCourse;
class CGridCtrl;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The large view: a resizable window that shows one image scaled to fit.
class CKeyImageWindow : public QWidget {
    Q_OBJECT
public:
    explicit CKeyImageWindow(const QImage& image, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

class CTemplateAnswerIdenDlg : public CDialog {
    Q_OBJECT
public:
    explicit CTemplateAnswerIdenDlg(QWidget* parent = nullptr);
    ~CTemplateAnswerIdenDlg() override;

    // The subject whose templates and pages give the rows; set before DoModal.
    CCourse* m_course = nullptr;
    std::vector<CString> m_result;

    void OnBrowse();
    void OnMoveUp();
    void OnMoveDown();
    void OnLargeView();
    void OnGridClick();

    CGridCtrl* Grid() const { return m_grid; }
    QWidget* LargeView() const { return m_largeView; }
    QLabel* Preview() const { return m_preview; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void SetUpGrid();
    void FillGrid();
    void SelectRow(int row);
    bool ShowPreview();

    CKeySheetSlots m_slots;
    CString m_path;
    CString m_selectedPath;
    int m_selectedRow = 0;  // grid row; 0 = none
    QImage m_previewImage;
    CGridCtrl* m_grid;
    QLineEdit* m_pathEdit;
    QWidget* m_frameArea;
    QLabel* m_preview;
    QPushButton* m_large;
    QPushButton* m_up;
    QPushButton* m_down;
    QPointer<CKeyImageWindow> m_largeView;
};
