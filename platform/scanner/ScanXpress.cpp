/*
 * Scans a batch of pages through SANE into image files and keeps the scanner's options in a text
 * file. ScanBatch opens the device, then for each page starts it, reads it with ReadSanePage,
 * writes the file and fires the events, until the feeder is empty, a cancel comes or something
 * fails. One mutex guards names, error and handle; it is released before events, the chooser and
 * the page reading, so callbacks may use the locking methods. Cancelling goes through an atomic
 * flag alone. An open handle is kept between calls and reused while the device name stays the
 * same.
 */
#include "scanner/ScanXpress.h"

#include "SaneSession.h"

#include <sane/sane.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

namespace {

std::mutex g_hookMutex;
CScanXpress::PageHook g_pageHook;

CScanXpress::PageHook CurrentPageHook() {
    std::lock_guard lock(g_hookMutex);
    return g_pageHook;
}

std::vector<CString> ListDevices() {
    std::vector<CString> names;
    const SANE_Device** devices = nullptr;
    if (sane_get_devices(&devices, SANE_FALSE) == SANE_STATUS_GOOD && devices)
        for (const SANE_Device** d = devices; *d; ++d)
            names.emplace_back((*d)->name ? (*d)->name : "");
    return names;
}

// Options whose one value can be kept as text.
bool KeepsValue(const SANE_Option_Descriptor* d) {
    if (!d || !d->name || !*d->name || !SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap))
        return false;
    if (d->type == SANE_TYPE_STRING)
        return true;
    // One word only: an array of values, as for a gamma table, has a larger size and is left out.
    // Buttons and groups carry no value.
    return (d->type == SANE_TYPE_BOOL || d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) &&
           d->size == static_cast<SANE_Int>(sizeof(SANE_Word));
}

std::string ValueText(SANE_Handle handle, int option, const SANE_Option_Descriptor* d) {
    std::vector<char> buffer(static_cast<size_t>(std::max<SANE_Int>(d->size, 1)) + 1, '\0');
    if (sane_control_option(handle, option, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) !=
        SANE_STATUS_GOOD)
        return {};
    if (d->type == SANE_TYPE_STRING)
        return std::string(buffer.data());
    SANE_Word word = 0;
    std::memcpy(&word, buffer.data(), sizeof word);
    if (d->type == SANE_TYPE_FIXED) {
        char text[64];
        // Fixed numbers hold 16 fraction bits: the word 98304 is kept as 1.500000, and
        // SetValueText turns it back into 98304.
        std::snprintf(text, sizeof text, "%.6f", SANE_UNFIX(word));
        return text;
    }
    return std::to_string(word);
}

void SetValueText(SANE_Handle handle, int option, const SANE_Option_Descriptor* d, const std::string& text) {
    if (d->type == SANE_TYPE_STRING) {
        // Sent in a buffer of the full option size, as the backend may read that many bytes.
        // Longer text is cut to leave the closing zero.
        std::vector<char> value(static_cast<size_t>(std::max<SANE_Int>(d->size, 1)), '\0');
        std::strncpy(value.data(), text.c_str(), value.size() - 1);
        sane_control_option(handle, option, SANE_ACTION_SET_VALUE, value.data(), nullptr);
        return;
    }
    SANE_Word word = d->type == SANE_TYPE_FIXED ? SANE_FIX(std::atof(text.c_str())) : std::atoi(text.c_str());
    sane_control_option(handle, option, SANE_ACTION_SET_VALUE, &word, nullptr);
}

std::map<std::string, std::string> ReadSettingsFile(const CString& fileName, bool& ok) {
    std::map<std::string, std::string> values;
    std::ifstream in(fileName.GetString());
    ok = static_cast<bool>(in);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        // Section lines are skipped, so the device and the options share one map.
        if (line.empty() || line[0] == '#' || line[0] == '[' || eq == std::string::npos)
            continue;
        // Split at the first equals sign: a=b=c keeps b=c as the value. A repeated name keeps its
        // last value.
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

}  // namespace

void CScanXpress::SetTestPageHook(PageHook hook) {
    std::lock_guard lock(g_hookMutex);
    g_pageHook = std::move(hook);
}

CScanXpress::CScanXpress() = default;

CScanXpress::~CScanXpress() {
    m_cancel = true;
    std::lock_guard lock(m_mutex);
    // The handle goes first, since none may be used after sane_exit.
    CloseDevice();
    if (m_saneStarted)
        EndSane();
}

void CScanXpress::SetEvents(Events events) {
    std::lock_guard lock(m_mutex);
    m_events = std::move(events);
}

CString CScanXpress::GetScanName() const {
    std::lock_guard lock(m_mutex);
    return m_scanName;
}

long CScanXpress::GetScanErrorCode() const {
    std::lock_guard lock(m_mutex);
    return m_errorCode;
}

CString CScanXpress::GetScanErrorString() const {
    std::lock_guard lock(m_mutex);
    return m_errorString;
}

void CScanXpress::SetChooser(Chooser chooser) {
    std::lock_guard lock(m_mutex);
    m_chooser = std::move(chooser);
}

// Locks by itself, for use where m_mutex is not held; OpenDevice runs under the lock and sets the
// two fields directly.
void CScanXpress::Fail(long code, const CString& text) {
    std::lock_guard lock(m_mutex);
    m_errorCode = code;
    m_errorString = text;
}

void CScanXpress::SetScanName() {
    std::unique_lock lock(m_mutex);
    if (!m_saneStarted) {
        if (!StartSane())
            return;
        m_saneStarted = true;
    }
    const std::vector<CString> names = ListDevices();
    int current = -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == m_scanName)
            current = static_cast<int>(i);
    // The chooser may wait for the operator, so it runs on copies with the lock released.
    Chooser chooser = m_chooser;
    lock.unlock();
    const int chosen = chooser ? chooser(names, current) : (names.empty() ? -1 : 0);
    lock.lock();
    // Minus one or an index out of range keeps the earlier name.
    if (chosen >= 0 && chosen < static_cast<int>(names.size()))
        m_scanName = names[static_cast<size_t>(chosen)];
}

void CScanXpress::SetScanFileName(const CString& path) {
    std::lock_guard lock(m_mutex);
    m_fileName = path;
}

void CScanXpress::CloseDevice() {
    if (m_device) {
        sane_close(static_cast<SANE_Handle>(m_device));
        m_device = nullptr;
        m_openedName.Empty();
    }
}

// Under m_mutex.
bool CScanXpress::OpenDevice() {
    if (!m_saneStarted) {
        if (!StartSane()) {
            m_errorCode = kErrorNoDevice;
            m_errorString = "SANE";
            return false;
        }
        m_saneStarted = true;
    }
    if (m_scanName.IsEmpty()) {
        const std::vector<CString> names = ListDevices();
        if (names.empty()) {
            m_errorCode = kErrorNoDevice;
            m_errorString = sane_strstatus(SANE_STATUS_INVAL);
            return false;
        }
        m_scanName = names.front();
    }
    // Options set by LoadSettings belong to the open handle, so opening again could lose them.
    if (m_device && m_openedName == m_scanName)
        return true;
    CloseDevice();
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(m_scanName.GetString(), &handle);
    if (status != SANE_STATUS_GOOD) {
        m_errorCode = kErrorNoDevice;
        m_errorString = sane_strstatus(status);
        return false;
    }
    m_device = handle;
    m_openedName = m_scanName;
    return true;
}

// Takes no lock and only raises the flag; the batch sees it before a page or between two reads.
void CScanXpress::Cancel(bool /*bImmediate*/) {
    m_cancel = true;
}

bool CScanXpress::ScanBatch() {
    SANE_Handle handle = nullptr;
    Events events;
    {
        std::lock_guard lock(m_mutex);
        m_errorCode = kErrorNone;
        m_errorString.Empty();
        if (!OpenDevice())
            return false;
        handle = static_cast<SANE_Handle>(m_device);
        events = m_events;
    }
    // A Cancel given before the batch began (a Stop racing the start)
    // still ends it.
    m_scanning = true;
    // Clears both flags on each way out, so a cancel that ended this batch does not end the next
    // one too.
    struct Done {
        std::atomic<bool>& scanning;
        std::atomic<bool>& cancel;
        ~Done() {
            scanning = false;
            cancel = false;
        }
    } done{m_scanning, m_cancel};
    const PageHook hook = CurrentPageHook();
    if (events.status)
        events.status(0);
    for (long page = 1;; ++page) {
        if (m_cancel.load()) {
            Fail(kErrorCancel, sane_strstatus(SANE_STATUS_CANCELLED));
            return false;
        }
        SANE_Status status = sane_start(handle);
        cv::Mat given;
        bool empty = status == SANE_STATUS_NO_DOCS;
        // The test hook runs after a real start and returns false to play an empty feeder: true
        // for pages 1 and 2 and false for 3 gives two pages and feederEmpty with 3.
        if (status == SANE_STATUS_GOOD && hook && !hook(page, given)) {
            sane_cancel(handle);
            empty = true;
        }
        if (empty) {
            bool stop = true;
            if (events.feederEmpty)
                events.feederEmpty(page, stop);
            // Running out of paper is the normal end, even on page 1: the result is true and the
            // error code stays kErrorNone.
            return true;
        }
        if (status != SANE_STATUS_GOOD) {
            sane_cancel(handle);
            Fail(status == SANE_STATUS_CANCELLED ? kErrorCancel : kErrorDevice, sane_strstatus(status));
            return false;
        }
        if (events.beforeScan)
            events.beforeScan(page);
        cv::Mat pixels;
        int bitDepth = 0;
        status = ReadSanePage(handle, m_cancel, pixels, bitDepth);
        // SANE wants this after a page's last frame too, not only on failure, before the next
        // sane_start.
        sane_cancel(handle);
        if (status != SANE_STATUS_GOOD) {
            Fail(status == SANE_STATUS_CANCELLED ? kErrorCancel : kErrorDevice, sane_strstatus(status));
            return false;
        }
        if (!given.empty())
            pixels = given;
        CString file;
        {
            std::lock_guard lock(m_mutex);
            // Read afresh for each page, so a handler can give each page its own name through
            // SetScanFileName; with the name unchanged, page 2 overwrites page 1.
            file = m_fileName;
        }
        bool written = false;
        try {
            // imwrite reports failure by false or, for an unknown file type, by an exception; both
            // end as kErrorWrite.
            written =
                !file.IsEmpty() && cv::imwrite(file.GetString(), pixels, {cv::IMWRITE_TIFF_COMPRESSION, 5});
        } catch (const cv::Exception&) {
            written = false;
        }
        if (!written) {
            // A page that is not on disk must not pass for scanned.
            Fail(kErrorWrite, file);
            return false;
        }
        if (events.afterScan)
            events.afterScan(page);
        if (events.status)
            events.status(100);
    }
}

bool CScanXpress::SaveSettings(const CString& fileName) {
    std::lock_guard lock(m_mutex);
    if (!OpenDevice())
        return false;
    auto handle = static_cast<SANE_Handle>(m_device);
    std::string text = "[scanner]\ndevice=" + std::string(m_scanName.GetString()) + "\n[options]\n";
    // Option 0 holds the number of options, so the list starts at 1; a null descriptor ends it.
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
        if (!d)
            break;
        if (KeepsValue(d))
            text += std::string(d->name) + "=" + ValueText(handle, i, d) + "\n";
    }
    // Through a temporary file, so a failed write keeps the old settings.
    const std::string target = fileName.GetString(), temporary = target + ".tmp";
    {
        // This block closes the stream before the rename, and flush brings out a write error while
        // the old file is still in place.
        std::ofstream out(temporary, std::ios::trunc | std::ios::binary);
        out << text;
        if (!out.flush())
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

bool CScanXpress::LoadSettings(const CString& fileName) {
    bool readable = false;
    std::map<std::string, std::string> values = ReadSettingsFile(fileName, readable);
    if (!readable)
        return false;
    std::lock_guard lock(m_mutex);
    const auto device = values.find("device");
    if (device != values.end() && !device->second.empty())
        m_scanName = device->second.c_str();
    if (!OpenDevice())
        return false;
    auto handle = static_cast<SANE_Handle>(m_device);
    // Two rounds: an option may only become active once another (the mode,
    // the source) has its value.
    for (int round = 0; round < 2; ++round) {
        for (int i = 1;; ++i) {
            // Fetched anew in each round, since setting one option may change whether others are
            // active. One skipped as inactive in the first round is set in the second if it has
            // become active meanwhile.
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
            if (!d)
                break;
            if (!KeepsValue(d))
                continue;
            const auto it = values.find(d->name);
            // Compared as text, so a value already in place is not sent again. A hand-written 210
            // for a fixed number differs from 210.000000 and is sent in both rounds.
            if (it != values.end() && ValueText(handle, i, d) != it->second)
                SetValueText(handle, i, d, it->second);
        }
    }
    return true;
}
