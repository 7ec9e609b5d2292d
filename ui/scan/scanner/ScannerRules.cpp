/*
 * Reads and writes scanner settings in an ini file and maps them, with facts about the source, to
 * plain result values. The settings read here feed the transfer choice, which also looks into the
 * product name. Only the ini file and the sheet counter's two totals outlive a call.
 */
#include "ui/scan/scanner/ScannerRules.h"

#include <cstdlib>

#include "afx/profile.h"
#include "scanner/Twain1.h"

namespace {

// Values are read into buffers of 50 characters.
constexpr int kValueCapacity = 51;

CString Read(const char* key, const char* fallback, const CString& iniPath) {
    return GetPrivateProfileString("scanner", key, fallback, kValueCapacity, iniPath.GetString());
}

// Leading digits are enough: "6x" reads 6.
int Number(const CString& text) {
    return std::atoi(text.GetString());
}

}  // namespace

// The fallback texts repeat the struct's initial values, so change both together.
ScannerIniSettings ReadScannerIni(const CString& iniPath) {
    ScannerIniSettings s;
    s.productName = Read("ProductName", "", iniPath);
    s.transferMode = Number(Read("TransferMode", "2", iniPath));
    s.imageCompression = Number(Read("ImageCompression", "6", iniPath));
    s.debugMode = Number(Read("DebugMode", "0", iniPath));
    return s;
}

bool WriteScannerProductName(const CString& iniPath, const CString& name) {
    return WritePrivateProfileString("scanner", "ProductName", name.GetString(), iniPath.GetString());
}

int FindSourceIndex(const CTwain1& twain, const CString& productName) {
    int found = -1;
    for (int i = 0; i < twain.GetSourceCount(); ++i) {
        const CString name = twain.GetSourceName(i);
        if (name.Find("WIA") >= 0)
            continue;
        if (name == productName)
            found = i;
    }
    return found;
}

int FindSourceIndex(const std::vector<CString>& names, const CString& productName) {
    int found = -1;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].Find("WIA") < 0 && names[i] == productName)
            found = static_cast<int>(i);
    }
    return found;
}

TransferSetup ChooseTransfer(const ScannerIniSettings& ini, bool jpegSupported) {
    // Only exactly 1 passes both ini values through, even when JPEG is supported.
    if (ini.debugMode == 1)
        return {ini.transferMode, ini.imageCompression};
    if (jpegSupported)
        return {ini.productName.Find("Canon") >= 0 ? 2 : 0, 6};
    // The ini's transfer mode still counts here, but its compression is dropped for 0.
    return {ini.transferMode, 0};
}

PageFormat ChoosePageFormat(bool jpegSupported, int bitDepth) {
    if (jpegSupported)
        return {true, 0};
    if (bitDepth == 1)
        return {false, 4};
    if (bitDepth == 8)
        return {false, 1};
    return {false, 5};
}

bool ScannerSheetCounter::AddPage(int pagesPerSheet) {
    ++m_pages;
    // The first test also prevents a division by zero. With 2 pages per sheet, page 1 gives 0 > 0,
    // page 2 gives 1 > 0 and completes a sheet, page 3 gives 1 > 1.
    if (pagesPerSheet > 0 && m_pages / pagesPerSheet > m_sheets) {
        ++m_sheets;
        return true;
    }
    return false;
}

BatchNext EndOfBatchAction(int summaryResult, bool afterFailure) {
    // After a failure the summary's "go on" resumes the same batch state:
    // the lists and the matched students are kept.
    if (afterFailure)
        return summaryResult == 1 ? BatchNext::SameRoom : BatchNext::End;
    // Must stay below the failure test, where the same answer 1 means SameRoom.
    if (summaryResult == 1)
        return BatchNext::NewRoom;
    if (summaryResult == 2)
        return BatchNext::SameRoom;
    return BatchNext::End;
}
