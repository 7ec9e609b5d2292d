// Rescanning one exception sheet over the page scanner: the pages are read
// on the scanner's own thread and each is written to the scan folder's
// "temp" as "Y<year>M<month>D<day>H<hour>M<minute>S<second>MS<ms>.tif";
// the events arrive on the UI thread in the order before-scan, after-scan
// (per page) and feeder-empty (once, with the device's status when it
// failed). "scan_settings.ini" holds the scanning options:
//   [scan] device=<SANE device name>  resolution=<dpi>  mode=gray|color|lineart
//          duplex=0|1  pages=<most pages read; 0 until the feeder is empty>
#pragma once

#include <QObject>
#include <QString>
#include <ctime>
#include <memory>

#include "afx/cstring.h"

class CTwain1;

struct RescanSettings {
    CString device;  // empty: the first device
    int resolution = 200;
    int pixelType = 1;  // 0 black and white, 1 grey, 2 colour
    bool duplex = false;
    int pages = 0;
};
// Defaults for what the file does not say, or when there is no file.
RescanSettings ReadRescanSettings(const CString& iniPath);

// "<folder>/temp/Y%dM%dD%dH%dM%dS%dMS%03d<suffix>" of the local time.
CString TempScanName(const CString& scanFolder, const std::tm& t, int milliseconds, const CString& suffix);

class CSheetRescan : public QObject {
    Q_OBJECT
public:
    explicit CSheetRescan(QObject* parent = nullptr);
    // Stops a run in progress and waits for its thread.
    ~CSheetRescan() override;

    // Creates "<scanFolder>/temp" and starts reading pages. False, with the
    // reason in *error, when no run starts (no device, device busy).
    bool Start(const CString& scanFolder, const CString& settingsPath, CString* error);
    bool IsScanning() const { return m_scanning; }

signals:
    void BeforeScan(int page, const QString& path);
    void AfterScan(int page, const QString& path);
    // The run is over: code 0 after a normal end, else the device's status
    // (or the status of a page that could not be written) and its text.
    void FeederEmpty(int page, int code, const QString& text);

private:
    void OnImageReady();
    void OnAborted(const QString& reason);
    void OnRunEnded();

    std::unique_ptr<CTwain1> m_twain;
    CString m_folder;
    int m_page = 0;
    int m_code = 0;
    QString m_text;
    bool m_scanning = false;
};
