// CScanXpress: the batch scanner the batch-scanning screen drives, over SANE.
// ScanBatch feeds pages until the feeder is empty and blocks its caller
// meanwhile; the events are raised on that same thread, during the call:
//   BeforeScan(page)  before each page: the owner names its file through
//                     SetScanFileName;
//   AfterScan(page)   the page is written (TIFF, LZW) to that file;
//   Status(percent)   after each page (100) and when a batch starts (0);
//   FeederEmpty(page, stop)  no paper for page `page`: the batch is over.
// Cancel, from any thread, makes the running ScanBatch fail with 1009 after
// the page in hand. Pages are numbered from 1 in each batch.
//
// The chosen device and its SANE option values live in a settings file of
// the scanner's own (SaveSettings / LoadSettings); without a choice the
// first device SANE lists is used.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

#include "afx/cstring.h"

class CScanXpress {
public:
    enum : int { kControlId = 435 };
    // ScanErrorCode values: 0 none; 1009 cancelled (the owner's Cancel).
    enum : long {
        kErrorNone = 0,
        kErrorNoDevice = 1001,  // no device listed, or it cannot be opened
        kErrorDevice = 1002,    // the device failed while feeding
        kErrorWrite = 1003,     // a page could not be written to its file
        kErrorCancel = 1009,
    };

    struct Events {
        std::function<void(long page)> beforeScan;
        std::function<void(long page)> afterScan;
        std::function<void(long percent)> status;
        std::function<void(long page, bool& stopScan)> feederEmpty;
    };

    CScanXpress();
    ~CScanXpress();
    CScanXpress(const CScanXpress&) = delete;
    CScanXpress& operator=(const CScanXpress&) = delete;

    void SetEvents(Events events);

    // The chosen device's name ("" before a choice).
    CString GetScanName() const;
    long GetScanErrorCode() const;
    CString GetScanErrorString() const;

    // The device choice: the chooser gets the listed device names and the
    // index of the current one (-1) and returns the index chosen, or -1 to
    // keep the choice. Without a chooser the first device is taken.
    using Chooser = std::function<int(const std::vector<CString>& names, int current)>;
    void SetChooser(Chooser chooser);
    void SetScanName();

    // The file the next page is written to.
    void SetScanFileName(const CString& path);

    // Feeds one batch. True when the feeder ran empty (FeederEmpty raised);
    // false on a failure, with ScanErrorCode and ScanErrorString set.
    bool ScanBatch();

    // Stops the running batch after the page in hand (ScanBatch then fails
    // with 1009). bImmediate is not needed: no page is ever cut off.
    void Cancel(bool bImmediate);

    // The device name and every settable option value of the device, as
    // "name=value" lines. False (nothing written) when no device opens or
    // the file cannot be written.
    bool SaveSettings(const CString& fileName);
    // Takes the device and sets the options the file names; unknown options
    // and values the device refuses are passed over. False when the file
    // cannot be read or the device not opened.
    bool LoadSettings(const CString& fileName);

    // Tests: asked once per page after the device started it; false means
    // the feeder is empty, true replaces the page's pixels with `pixels`.
    using PageHook = std::function<bool(long page, cv::Mat& pixels)>;
    static void SetTestPageHook(PageHook hook);

private:
    bool OpenDevice();
    void CloseDevice();
    void Fail(long code, const CString& text);

    mutable std::mutex m_mutex;
    Events m_events;
    Chooser m_chooser;
    CString m_scanName;
    CString m_fileName;
    long m_errorCode = kErrorNone;
    CString m_errorString;
    void* m_device = nullptr;  // SANE handle of m_openedName
    CString m_openedName;
    bool m_saneStarted = false;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_scanning{false};
};
