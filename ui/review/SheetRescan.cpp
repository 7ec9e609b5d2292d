/*
 * Runs one scan from opening the device to giving it back. Start prepares the folder, options and
 * source and begins acquisition; after that the scanner object's signals drive the work, one call
 * per image and one at the end of the run. Each image is saved under a name made from the clock
 * and announced before and after. A failure along the way is held in m_code and m_text and handed
 * out with FeederEmpty when the run ends. m_scanning refuses a second Start until then.
 */
#include "ui/review/SheetRescan.h"

#include <sane/sane.h>

#include <QSettings>
#include <chrono>
#include <filesystem>

#include "scanner/Twain1.h"
#include "ui/review/SettleFormats.h"

namespace {

// The SANE status whose text the scanner reported; SANE_STATUS_IO_ERROR
// when the text is not one of them.
int StatusCodeOf(const QString& reason) {
    // The scanner passes on text only, so the code is found by comparing it with the text of each
    // SANE status. SANE_STATUS_GOOD is left out of the range, so an abort cannot come out as 0,
    // the code of a normal end.
    for (int s = SANE_STATUS_UNSUPPORTED; s <= SANE_STATUS_ACCESS_DENIED; ++s)
        if (reason == QString::fromUtf8(sane_strstatus(static_cast<SANE_Status>(s))))
            return s;
    return SANE_STATUS_IO_ERROR;
}

}  // namespace

RescanSettings ReadRescanSettings(const CString& iniPath) {
    RescanSettings s;
    // With an error code passed in, a path that cannot be examined yields the defaults instead of
    // an exception.
    std::error_code ec;
    if (iniPath.IsEmpty() || !std::filesystem::is_regular_file(iniPath.GetString(), ec))
        return s;
    QSettings ini(QString::fromUtf8(iniPath.GetString()), QSettings::IniFormat);
    ini.beginGroup("scan");
    s.device = CString(ini.value("device").toString().toUtf8().toStdString());
    // A missing entry keeps 200, but text that is no number reads as 0 and is raised to 50. 2400
    // is lowered to 1200.
    s.resolution = std::clamp(ini.value("resolution", s.resolution).toInt(), 50, 1200);
    // A missing or unknown mode, "gray" included, keeps the default pixel type 1.
    const QString mode = ini.value("mode").toString().toLower();
    if (mode == "color" || mode == "colour")
        s.pixelType = 2;
    else if (mode == "lineart" || mode == "bw")
        s.pixelType = 0;
    s.duplex = ini.value("duplex", 0).toInt() == 1;
    s.pages = std::clamp(ini.value("pages", 0).toInt(), 0, 10000);
    return s;
}

// std::tm counts years from 1900 and months from 0, hence the two shifts. Only the milliseconds
// are padded: 7 becomes "MS007", while minute 7 stays "M7".
CString TempScanName(const CString& scanFolder, const std::tm& t, int milliseconds, const CString& suffix) {
    CString name;
    name.Format("/temp/Y%dM%dD%dH%dM%dS%dMS%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec, milliseconds);
    return SlashPath(scanFolder + name + suffix);
}

CSheetRescan::CSheetRescan(QObject* parent) : QObject(parent) {}

CSheetRescan::~CSheetRescan() = default;  // the scanner joins its run

bool CSheetRescan::Start(const CString& scanFolder, const CString& settingsPath, CString* error) {
    if (m_scanning) {
        *error = sane_strstatus(SANE_STATUS_DEVICE_BUSY);
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories((scanFolder + "/temp").GetString(), ec);
    if (ec) {
        *error = scanFolder + "/temp " + CString(ec.message());
        return false;
    }
    const RescanSettings settings = ReadRescanSettings(settingsPath);
    // Created and connected once, then reused by later rescans; connecting again on each Start
    // would deliver every event several times. Passing `this` as context runs the handlers on this
    // object's thread.
    if (!m_twain) {
        m_twain = std::make_unique<CTwain1>();
        connect(m_twain.get(), &CTwain1::ImageReady, this, [this] { OnImageReady(); });
        connect(m_twain.get(), &CTwain1::ScanAborted, this, [this](const QString& r) { OnAborted(r); });
        connect(m_twain.get(), &CTwain1::RunEnded, this, [this] { OnRunEnded(); });
    }
    if (!m_twain->OpenSourceManager()) {
        *error = m_twain->GetLastError();
        return false;
    }
    int index = m_twain->GetDefaultSourceIndex();
    // A device named in the settings must match exactly. If it is not listed, index stays -1
    // rather than falling back to the default source.
    if (!settings.device.IsEmpty()) {
        index = -1;
        for (int i = 0; i < m_twain->GetSourceCount(); ++i)
            if (m_twain->GetSourceName(i) == settings.device)
                index = i;
    }
    m_twain->SetSourceIndex(index);
    if (m_twain->GetIntProperty21() != 1 || !m_twain->InvokeBoolMethod22()) {
        *error = index < 0 ? CString(sane_strstatus(SANE_STATUS_INVAL)) : m_twain->GetLastError();
        return false;
    }
    m_twain->SetResolution(settings.resolution);
    m_twain->SetPixelType(settings.pixelType);
    m_twain->SetDuplex(settings.duplex);
    m_twain->SetTiffCompression(5);
    // Pages + 1; a feeder ends the run sooner when it runs empty.
    m_twain->SetIntProperty55(settings.pages > 0 ? settings.pages + 1 : 10001);
    // Reset before acquisition begins, so pages count from 1 again and the status of an earlier
    // run is not reported for this one.
    m_folder = scanFolder;
    m_page = 0;
    m_code = 0;
    m_text.clear();
    if (!m_twain->AcquireImages()) {
        *error = m_twain->GetLastError();
        return false;
    }
    // Set only once acquisition has started; every earlier return leaves it false, so Start can be
    // called again.
    m_scanning = true;
    return true;
}

void CSheetRescan::OnImageReady() {
    const int index = m_twain->GetImageCount() - 1;
    ++m_page;
    // The page's name from the time it is written, never an existing file.
    CString path;
    std::error_code ec;
    // Names are only as fine as a millisecond, so two quick pages could get the same one. While
    // the name is taken, the loop waits a millisecond and builds a new one from the current time.
    do {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        const int ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
        std::tm local{};
        localtime_r(&seconds, &local);
        path = TempScanName(m_folder, local, ms, ".tif");
        if (std::filesystem::exists(path.GetString(), ec))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::filesystem::exists(path.GetString(), ec));
    const QString qpath = QString::fromUtf8(path.GetString());
    emit BeforeScan(m_page, qpath);
    const bool saved = m_twain->SaveImageToFile(index, path);
    m_twain->InvokeBoolMethod114(index);
    if (!saved) {
        // Only the first page that could not be written is kept, with its path as the text. The
        // run goes on, and such a page gets no AfterScan.
        if (m_code == 0) {
            m_code = SANE_STATUS_IO_ERROR;
            m_text = qpath;
        }
        return;
    }
    emit AfterScan(m_page, qpath);
}

void CSheetRescan::OnAborted(const QString& reason) {
    if (reason.isEmpty())
        return;  // stopped, not failed
    // Overwrites the status of an unsaved page, so an abort is what FeederEmpty reports when both
    // happened.
    m_code = StatusCodeOf(reason);
    m_text = reason;
}

void CSheetRescan::OnRunEnded() {
    // Cleared, and the source closed, before the signal goes out, so a directly connected
    // FeederEmpty handler can already call Start again.
    m_scanning = false;
    // The device is given back between rescans.
    m_twain->CloseSourceManager();
    emit FeederEmpty(m_page, m_code, m_text);
}
