// CThresholdDlg: the three mark thresholds the operator may tune (0.00 to
// 0.95 in steps of 0.05) and the format and compression of cut images.
#pragma once

#include "qtafx/dialog.h"

class QComboBox;

class CThresholdDlg : public CDialog {
    Q_OBJECT
public:
    explicit CThresholdDlg(QWidget* parent = nullptr);

    // A threshold's position in its list: int((value + 0.01) * 20).
    static int ThresholdToIndex(double value);
    // Writes the parameter record to config.ini again (after OK).
    bool SaveParameters();

    int m_entryIndex = 0;
    int m_multGapIndex = 0;
    int m_singleGapIndex = 0;
    int m_compressionIndex = 0;
    int m_formatIndex = 0;

    void OnDefaultThresholds();
    void OnDefaultImage();
    void OnFormatChanged(int index);

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void FillLists();
    void FillCompressionList(int formatIndex);

    QComboBox* m_entryList;
    QComboBox* m_singleGapList;
    QComboBox* m_multGapList;
    QComboBox* m_compressionList;
    QComboBox* m_formatList;
};
