// The scanner input's decisions without a device or a window: the
// [scanner] section of config.ini, the source lookup, the transfer and
// compression the source is set to, the file format of a page, the spool
// file names, the sheet counter and what the operator's answer at the end
// of a batch means.
#pragma once

#include <vector>

#include "afx/cstring.h"

class CTwain1;

// [scanner] of config.ini. Missing keys take the defaults; a value that is
// no number reads 0. Only ProductName is ever written.
struct ScannerIniSettings {
    CString productName;
    int transferMode = 2;
    int imageCompression = 6;
    int debugMode = 0;
};
ScannerIniSettings ReadScannerIni(const CString& iniPath);
// False when the file could not be written.
bool WriteScannerProductName(const CString& iniPath, const CString& name);

// The source whose name is `productName`: names holding "WIA" never match,
// the last equal name wins, -1 when none. The source count is read again
// before every step, as the source list may change while it is walked.
int FindSourceIndex(const CTwain1& twain, const CString& productName);
int FindSourceIndex(const std::vector<CString>& names, const CString& productName);

// What the source is set to before a batch.
struct TransferSetup {
    int transferMechanism = 0;
    int compression = 0;
};
TransferSetup ChooseTransfer(const ScannerIniSettings& ini, bool jpegSupported);

// How a page is written: JPEG when the source delivers it so, else TIFF
// with Group 4 for one bit, none for eight bits and LZW otherwise.
struct PageFormat {
    bool jpeg = false;
    int tiffCompression = 0;  // 0 for JPEG
};
PageFormat ChoosePageFormat(bool jpegSupported, int bitDepth);

// Counts pages into sheets; the sheet counter moves when a sheet is whole.
class ScannerSheetCounter {
public:
    void Reset() { m_pages = m_sheets = 0; }
    // True when the page completed a sheet (the label then shows Sheets()).
    bool AddPage(int pagesPerSheet);
    // A batch ended: pages of an unfinished sheet are not counted on.
    void DropPartialSheet(int pagesPerSheet) {
        if (pagesPerSheet > 0)
            m_pages = m_sheets * pagesPerSheet;
    }
    int Pages() const { return m_pages; }
    int Sheets() const { return m_sheets; }

private:
    int m_pages = 0;
    int m_sheets = 0;
};

// The operator's answer in the scan summary: 1 the hall is complete (a new
// room follows), 2 the same room goes on, anything else ends scanning.
// After a scanning failure only 1 goes on, keeping the lists as they are.
enum class BatchNext { NewRoom, SameRoom, End };
BatchNext EndOfBatchAction(int summaryResult, bool afterFailure);
