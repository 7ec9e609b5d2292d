// CTwain1: the page scanner the scanning screens drive, over SANE. A screen
// makes its own instance, picks a source by index, sets what a run needs and
// starts acquiring; the pages are read on a thread of the scanner's own and
// handed over one by one as held images, which the screen saves to files.
//
// Events reach the owner on the thread the scanner lives on (the UI thread):
// ImageReady for each page, ScanAborted when a run was stopped or failed
// (with the device's reason; empty for a stop), and RunEnded once at the end
// of every run that started, whatever ended it.
//
// The numbered properties are those the screens set before acquiring; the
// ones with a SANE meaning become SANE options when the run starts:
//   55  page count + 1        -> pages read in the run (feeder: until empty)
//   60  save as JPEG (get)     (SetSaveAsJpeg)
//   138 JPEG quality, 140 TIFF compression (1 none, 5 LZW, 4 group 4 -> LZW)
// and by meaning (from the subject's scanner settings):
//   resolution (dpi)          -> option "resolution"
//   pixel type (0 BW, 1 grey, 2 colour) -> "mode" (and "depth" 1 for BW)
//   duplex                    -> "source": a duplex source when asked and
//                                offered, else a document feeder, else the
//                                device's default (flatbed)
// 37, 39, 44, 45, 52, 82 and 141 are kept and otherwise ignored.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <opencv2/core.hpp>
#include <thread>
#include <vector>

#include "afx/cstring.h"

class CTwain1 : public QObject {
    Q_OBJECT
public:
    enum : int {
        kEventImageReady = 5,
        kEventAborted = 6,
        kEventRunEnded = 18,
        kControlId = 1713,
    };
    enum : int { kPixelBlackWhite = 0, kPixelGrey = 1, kPixelColour = 2 };

    explicit CTwain1(QObject* parent = nullptr);
    // Stops a run in progress and waits for its thread.
    ~CTwain1() override;
    CTwain1(const CTwain1&) = delete;
    CTwain1& operator=(const CTwain1&) = delete;

    // Source manager: SANE itself and its device list.
    bool OpenSourceManager();
    bool CloseSourceManager();
    int GetSourceCount() const;
    int GetDefaultSourceIndex() const;
    void SetSourceIndex(int index);
    CString GetSourceName(int index) const;

    // 1 when a listed source is chosen.
    int GetIntProperty21() const;
    // Opens the chosen source; false (reason in GetLastError) when it cannot.
    bool InvokeBoolMethod22();
    bool InvokeBoolMethod25() { return true; }
    bool InvokeBoolMethod32(int value);
    // Starts a run on the scanner's thread; false when nothing will come
    // (no open source, a run already going).
    bool AcquireImages();
    // Stops the run after the page in hand; the run then ends with
    // ScanAborted and RunEnded. True when a run was going.
    bool InvokeBoolMethod33();
    void InvokeMethod29();

    void SetIntProperty37(int v) { SetIntProperty(37, v); }
    void SetIntProperty39(int v) { SetIntProperty(39, v); }
    void SetIntProperty44(int v) { SetIntProperty(44, v); }
    void SetIntProperty45(int v) { SetIntProperty(45, v); }
    void SetIntProperty52(int v) { SetIntProperty(52, v); }
    void SetIntProperty55(int v) { SetIntProperty(55, v); }
    void SetIntProperty82(int v) { SetIntProperty(82, v); }
    void SetIntProperty141(int v) { SetIntProperty(141, v); }
    int GetIntProperty60() const { return GetIntProperty(60); }
    void SetJpegQuality(int quality) { SetIntProperty(138, quality); }
    void SetTiffCompression(int compression) { SetIntProperty(140, compression); }
    void SetIntProperty(int id, int value);
    int GetIntProperty(int id) const;

    void SetSaveAsJpeg(bool jpeg) { SetIntProperty(60, jpeg ? 1 : 0); }
    void SetResolution(int dpi);
    void SetPixelType(int type);
    void SetDuplex(bool duplex);

    // Pages handed over so far (one more with each ImageReady); the newest
    // has index count - 1.
    int GetImageCount() const;
    // 1, 8 or 24; 0 for an unknown index.
    int GetImageBitDepth(int index) const;
    // Writes the page as TIFF or JPEG (by the file's extension) with the
    // compression or quality set; false when it cannot.
    bool SaveImageToFile(int index, const CString& path);
    // Frees the page's pixels (its index stays taken).
    bool InvokeBoolMethod114(int index);

    bool IsAcquiring() const { return m_running.load(); }

    // What the open source is set to (0 / false when no source is open):
    // its "resolution" in dpi, and whether its "source" scans both sides.
    int GetResolutionDpi() const;
    bool GetDuplexEnabled() const;
    // The open source's own settings a settings window offers: resolution,
    // mode and source, with the values each may take (numbers: the range's
    // ends or the listed values).
    struct SourceOption {
        CString name;  // SANE option name
        CString title;
        CString value;
        std::vector<CString> choices;
    };
    std::vector<SourceOption> GetSourceOptions() const;
    // False (reason in GetLastError) when the source refuses the value.
    bool SetSourceOption(const CString& name, const CString& value);

    // For tests: pages handed over in place of what the device scans. The
    // device is still started and read for every page, so its status
    // options (jams, cancels) keep working; the source returns false when
    // the feeder is empty. Set while no run is going; empty to stop.
    using TestPageSource = std::function<bool(int page, cv::Mat& pixels)>;
    static void SetTestPageSource(TestPageSource source);
    CString GetLastError() const;

signals:
    void ImageReady();
    void ScanAborted(const QString& reason);
    void RunEnded();

private:
    struct Page {
        cv::Mat pixels;
        int bitDepth = 8;
    };
    void Run(void* handle, int pageLimit);
    void SetError(const CString& text);
    void CloseDevice();
    void JoinRun();
    void Post(std::function<void()> event);

    mutable std::mutex m_mutex;
    bool m_managerOpen = false;
    std::vector<CString> m_sources;
    int m_sourceIndex = -1;
    void* m_device = nullptr;  // SANE handle of the open source
    CString m_openedName;
    std::map<int, int> m_properties;
    int m_resolution = 200;
    int m_pixelType = kPixelGrey;
    bool m_duplex = false;
    std::vector<Page> m_pages;
    std::atomic<int> m_delivered{0};
    CString m_lastError;

    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};    // no further page is started
    std::atomic<bool> m_cancel{false};  // the control is going: the page in hand is dropped
};
