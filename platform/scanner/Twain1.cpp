/*
 * Drives a SANE scanner for a screen: it lists and opens a source, turns the stored settings into
 * device options, and reads pages on a worker thread. The calls must come in order: open the
 * source manager, choose an index, open that source, then acquire. Run appends each page to
 * m_pages and posts events to the owner's thread, where m_delivered counts the pages announced so
 * far. m_mutex guards the pages, settings, source list and last error, while the atomic flags
 * carry stop, cancel and running between the threads. Saving works from the held pages and needs
 * no open device.
 */
#include "scanner/Twain1.h"

#include "SaneSession.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <QMetaObject>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace fs = std::filesystem;

namespace {

CString StatusText(SANE_Status status) {
    return CString(sane_strstatus(status));
}

// The option named `name`, or -1.
int FindOption(SANE_Handle handle, const char* name) {
    // Option 0 in SANE holds the number of options, so the search starts at 1. The first null
    // descriptor marks the end of the list.
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
        if (!d)
            return -1;
        // An option that is read-only or inactive in the current mode counts as absent, so callers
        // fall back as if the device did not have it.
        if (d->name && std::strcmp(d->name, name) == 0)
            return SANE_OPTION_IS_SETTABLE(d->cap) && SANE_OPTION_IS_ACTIVE(d->cap) ? i : -1;
    }
}

// Best effort: a missing option is passed over and the device's answer is not reported.
// Fixed-point options take the value scaled by 65536, so 300 is sent as 19660800.
void SetNumberOption(SANE_Handle handle, const char* name, int value) {
    const int option = FindOption(handle, name);
    if (option < 0)
        return;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, option);
    SANE_Word word = d->type == SANE_TYPE_FIXED ? SANE_FIX(value) : value;
    sane_control_option(handle, option, SANE_ACTION_SET_VALUE, &word, nullptr);
}

// Sets a string option to the first offered value that `pick` accepts;
// false when none is offered.
template <class Pick>
bool SetStringOption(SANE_Handle handle, const char* name, Pick pick) {
    const int option = FindOption(handle, name);
    if (option < 0)
        return false;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, option);
    // Without a list of offered strings there is nothing for pick to choose from, so the option is
    // left as it is.
    if (d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
        return false;
    for (const SANE_String_Const* v = d->constraint.string_list; *v; ++v) {
        if (pick(CString(*v))) {
            // SANE gives the size of a string option with its terminating zero, and a backend may
            // read that many bytes. The copy is therefore padded to the full size and keeps its
            // last byte zero.
            std::vector<char> value(static_cast<size_t>(std::max<SANE_Int>(d->size, 1)), '\0');
            std::strncpy(value.data(), *v, value.size() - 1);
            // The first accepted value decides: if the device refuses it, later matches in the
            // list are not tried.
            return sane_control_option(handle, option, SANE_ACTION_SET_VALUE, value.data(), nullptr) ==
                   SANE_STATUS_GOOD;
        }
    }
    return false;
}

// Compares without regard to case, since backends spell their modes and sources differently:
// "24bit Color" contains "color".
bool Contains(const CString& text, const char* part) {
    CString a = text, b = part;
    a.MakeLower();
    b.MakeLower();
    return a.Find(b.GetString()) >= 0;
}

// The option's current value as text ("" when it cannot be read).
CString OptionText(SANE_Handle handle, int option) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, option);
    // Options that carry no value, such as buttons and groups, have size 0 and give empty text.
    if (!d || d->size <= 0)
        return CString();
    // The extra byte keeps the text terminated even when a string fills the whole declared size.
    std::vector<char> buffer(static_cast<size_t>(d->size) + 1, '\0');
    if (sane_control_option(handle, option, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) !=
        SANE_STATUS_GOOD)
        return CString();
    if (d->type == SANE_TYPE_STRING)
        return CString(buffer.data());
    SANE_Word word = 0;
    std::memcpy(&word, buffer.data(), sizeof(word));
    CString text;
    // Adding 0.5 before the cut rounds a fixed-point value to the nearest whole number, so 299.7
    // reads as "300".
    text.Format("%d", d->type == SANE_TYPE_FIXED ? static_cast<int>(SANE_UNFIX(word) + 0.5) : word);
    return text;
}

}  // namespace

CTwain1::CTwain1(QObject* parent) : QObject(parent) {
    setObjectName(QString::number(kControlId));
    m_properties[60] = 0;
    m_properties[138] = 75;
    m_properties[140] = 1;
}

// The order matters. The flags make the run drop its page and start no other, the join waits for
// the thread to leave the device, and only then can CloseSourceManager succeed, as it refuses
// while a run is going.
CTwain1::~CTwain1() {
    m_stop = true;
    m_cancel = true;
    JoinRun();
    CloseSourceManager();
}

// A thread that has finished its work stays joinable until joined, and assigning a new thread over
// it would terminate the program. AcquireImages therefore calls this before each new run.
void CTwain1::JoinRun() {
    if (m_thread.joinable())
        m_thread.join();
}

void CTwain1::Post(std::function<void()> event) {
    // The queued connection runs the event later from the event loop of the thread this object
    // lives on, in the order posted. Qt drops events still waiting when the object is destroyed.
    QMetaObject::invokeMethod(this, std::move(event), Qt::QueuedConnection);
}

void CTwain1::SetError(const CString& text) {
    std::lock_guard lock(m_mutex);
    m_lastError = text;
}

CString CTwain1::GetLastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

// Calling again while open keeps the list already read, so a new device shows up only after
// closing and reopening. A failed listing still returns true, with no sources.
bool CTwain1::OpenSourceManager() {
    std::lock_guard lock(m_mutex);
    if (m_managerOpen)
        return true;
    if (!StartSane()) {
        m_lastError = "SANE";
        return false;
    }
    m_managerOpen = true;
    m_sources.clear();
    const SANE_Device** devices = nullptr;
    // SANE_FALSE asks for network devices as well as local ones.
    if (sane_get_devices(&devices, SANE_FALSE) == SANE_STATUS_GOOD && devices) {
        for (const SANE_Device** d = devices; *d; ++d)
            m_sources.emplace_back((*d)->name ? (*d)->name : "");
    }
    return true;
}

// The caller holds m_mutex. It is not recursive, so this method must not lock it again.
void CTwain1::CloseDevice() {
    if (m_device) {
        sane_close(static_cast<SANE_Handle>(m_device));
        m_device = nullptr;
        m_openedName.Empty();
    }
}

bool CTwain1::CloseSourceManager() {
    if (m_running.load())
        return false;
    // A run clears m_running shortly before its thread returns, so the thread may still be posting
    // its last event here.
    JoinRun();
    std::lock_guard lock(m_mutex);
    if (!m_managerOpen)
        return true;
    // The handle belongs to the SANE session and is closed before that session ends. Pages already
    // read stay in m_pages and can still be saved.
    CloseDevice();
    m_sources.clear();
    m_managerOpen = false;
    EndSane();
    return true;
}

int CTwain1::GetSourceCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_sources.size());
}

int CTwain1::GetDefaultSourceIndex() const {
    std::lock_guard lock(m_mutex);
    return m_sources.empty() ? -1 : 0;
}

void CTwain1::SetSourceIndex(int index) {
    std::lock_guard lock(m_mutex);
    // The index is stored unchecked; GetIntProperty21 and InvokeBoolMethod22 test it against the
    // list when they use it.
    m_sourceIndex = index;
}

CString CTwain1::GetSourceName(int index) const {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_sources.size()))
        return CString();
    return m_sources[static_cast<size_t>(index)];
}

int CTwain1::GetIntProperty21() const {
    std::lock_guard lock(m_mutex);
    return m_managerOpen && m_sourceIndex >= 0 && m_sourceIndex < static_cast<int>(m_sources.size()) ? 1 : 0;
}

bool CTwain1::InvokeBoolMethod22() {
    // Changing the source would close the handle the running thread is reading from.
    if (m_running.load())
        return false;
    std::lock_guard lock(m_mutex);
    if (!m_managerOpen || m_sourceIndex < 0 || m_sourceIndex >= static_cast<int>(m_sources.size())) {
        m_lastError = StatusText(SANE_STATUS_INVAL);
        return false;
    }
    const CString name = m_sources[static_cast<size_t>(m_sourceIndex)];
    // Opening the same source again keeps its handle, and with it the option values already set on
    // the device.
    if (m_device && m_openedName == name)
        return true;
    // The old source is closed before the new one is opened, so after a failure no source is open.
    CloseDevice();
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(name.GetString(), &handle);
    if (status != SANE_STATUS_GOOD) {
        m_lastError = StatusText(status);
        return false;
    }
    m_device = handle;
    m_openedName = name;
    return true;
}

bool CTwain1::InvokeBoolMethod32(int value) {
    SetIntProperty(32, value);
    return true;
}

void CTwain1::SetIntProperty(int id, int value) {
    std::lock_guard lock(m_mutex);
    m_properties[id] = value;
}

int CTwain1::GetIntProperty(int id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_properties.find(id);
    // An id that was never set reads as 0, and looking it up adds no entry to the map.
    return it == m_properties.end() ? 0 : it->second;
}

void CTwain1::SetResolution(int dpi) {
    std::lock_guard lock(m_mutex);
    m_resolution = dpi;
}

void CTwain1::SetPixelType(int type) {
    std::lock_guard lock(m_mutex);
    m_pixelType = type;
}

void CTwain1::SetDuplex(bool duplex) {
    std::lock_guard lock(m_mutex);
    m_duplex = duplex;
}

// Writes the stored settings to the open device, then starts Run on a new thread and returns at
// once. Settings changed after this call take effect in the next run.
bool CTwain1::AcquireImages() {
    if (m_running.load())
        return false;
    JoinRun();
    SANE_Handle handle = nullptr;
    int pageLimit = 1;
    {
        std::lock_guard lock(m_mutex);
        if (!m_device) {
            m_lastError = StatusText(SANE_STATUS_INVAL);
            return false;
        }
        handle = static_cast<SANE_Handle>(m_device);
        auto it = m_properties.find(55);
        // The property holds the page count plus one: 6 gives 5 pages. An unset property, or a
        // value of 2 or less, gives one page.
        pageLimit = it == m_properties.end() ? 1 : std::max(1, it->second - 1);
        // The settings become the device's options before the run.
        SetNumberOption(handle, SANE_NAME_SCAN_RESOLUTION, m_resolution);
        if (m_pixelType == kPixelColour) {
            SetStringOption(handle, SANE_NAME_SCAN_MODE,
                            [](const CString& v) { return Contains(v, "color"); });
        } else if (m_pixelType == kPixelBlackWhite) {
            // A device without a line art mode is put in gray mode and asked for one bit per
            // sample instead.
            if (!SetStringOption(handle, SANE_NAME_SCAN_MODE,
                                 [](const CString& v) { return Contains(v, "lineart"); })) {
                SetStringOption(handle, SANE_NAME_SCAN_MODE,
                                [](const CString& v) { return Contains(v, "gray"); });
                SetNumberOption(handle, SANE_NAME_BIT_DEPTH, 1);
            }
        } else {
            SetStringOption(handle, SANE_NAME_SCAN_MODE,
                            [](const CString& v) { return Contains(v, "gray"); });
            SetNumberOption(handle, SANE_NAME_BIT_DEPTH, 8);
        }
        const bool duplex = m_duplex;
        // The feeder is tried both when duplex was not asked for and when the device did not take
        // it. Names with "duplex" are skipped there, so "ADF Duplex" is not picked for a one-sided
        // run.
        if (!(duplex && SetStringOption(handle, SANE_NAME_SCAN_SOURCE,
                                        [](const CString& v) { return Contains(v, "duplex"); }))) {
            SetStringOption(handle, SANE_NAME_SCAN_SOURCE, [](const CString& v) {
                return !Contains(v, "duplex") &&
                       (Contains(v, "adf") || Contains(v, "feeder") || Contains(v, "document"));
            });
        }
        m_lastError.Empty();
    }
    // Both flags are set before the thread exists. Set afterwards, m_running could overwrite the
    // false of a run that had already ended. A stop asked for while idle is forgotten here.
    m_stop = false;
    m_running = true;
    try {
        m_thread = std::thread([this, handle, pageLimit] { Run(handle, pageLimit); });
    } catch (...) {
        m_running = false;
        SetError("thread");
        return false;
    }
    return true;
}

namespace {
// The test source is shared by all instances, so it has a mutex of its own.
std::mutex g_testPagesMutex;
CTwain1::TestPageSource g_testPages;
}  // namespace

void CTwain1::SetTestPageSource(TestPageSource source) {
    std::lock_guard lock(g_testPagesMutex);
    g_testPages = std::move(source);
}

// Body of the worker thread. Each pass starts a page, reads it, stores it and posts ImageReady;
// the loop ends at the page limit, an empty feeder, a stop or a failure. Whatever ended it,
// RunEnded is posted last.
void CTwain1::Run(void* device, int pageLimit) {
    TestPageSource testPages;
    {
        std::lock_guard lock(g_testPagesMutex);
        // The copy lets the run call the source without holding the lock; a source set later
        // applies from the next run.
        testPages = g_testPages;
    }
    auto* handle = static_cast<SANE_Handle>(device);
    CString failure;
    bool stopped = false;
    try {
        for (int page = 0; page < pageLimit; ++page) {
            if (m_stop.load()) {
                stopped = true;
                break;
            }
            cv::Mat handed;
            if (testPages && !testPages(page, handed))
                break;  // the feeder is empty
            SANE_Status status = sane_start(handle);
            // An empty feeder is a normal end only after at least one page. On page 0 the same
            // status falls through to the failure branch, and the owner gets it as the reason.
            if (status == SANE_STATUS_NO_DOCS && page > 0)
                break;  // the feeder is empty: a normal end
            if (status == SANE_STATUS_CANCELLED) {
                stopped = true;
                break;
            }
            if (status != SANE_STATUS_GOOD) {
                failure = StatusText(status);
                break;
            }
            cv::Mat pixels;
            int bitDepth = 8;
            // A Stop lets the page in hand be read to its end: its paper
            // has left the feeder and would otherwise go unscanned.
            status = ReadSanePage(handle, m_cancel, pixels, bitDepth);
            // Reached when the read was cancelled; the partly read page is not stored.
            if (status == SANE_STATUS_CANCELLED) {
                stopped = true;
                break;
            }
            if (status != SANE_STATUS_GOOD) {
                failure = StatusText(status);
                break;
            }
            if (!handed.empty()) {
                pixels = handed;
                // A test page takes the place of the scanned one, so its depth follows its own
                // channels: one gives 8, three give 24.
                bitDepth = handed.channels() == 1 ? 8 : 24;
            }
            {
                // The page is stored before its event is posted, so index count - 1 exists when
                // the handler asks for it. Pages of earlier runs stay: after a run of 3, the next
                // run's first page has index 3.
                std::lock_guard lock(m_mutex);
                m_pages.push_back({pixels, bitDepth});
            }
            // Each event hands over one more page, so that its handler sees
            // that page as the newest even when later ones are already read.
            Post([this] {
                // Counted on the owner's thread, not here in the loop: with three pages read but
                // one event handled, GetImageCount returns 1.
                ++m_delivered;
                emit ImageReady();
            });
        }
        // SANE wants this call after the last page too, to end the batch and leave the device
        // ready for a new start.
        sane_cancel(handle);
        // A stop asked for while the last page was in hand still ends the
        // run as stopped, not as a full batch.
        if (m_stop.load())
            stopped = true;
    } catch (const std::exception& e) {
        // An exception leaving a thread's function would terminate the program, so it becomes the
        // run's failure text instead.
        failure = e.what();
    }
    if (!failure.IsEmpty())
        SetError(failure);
    // A plain stop leaves failure empty, and so the reason too; that is how the owner tells a stop
    // from an error.
    if (stopped || !failure.IsEmpty()) {
        const QString reason = QString::fromUtf8(failure.GetString());
        Post([this, reason] { emit ScanAborted(reason); });
    }
    // Cleared before RunEnded is posted, so that a handler of that event can start the next run at
    // once.
    m_running = false;
    Post([this] { emit RunEnded(); });
}

// Asks the device itself, so the answer can differ from the value given to SetResolution. A
// missing or unreadable option gives 0.
int CTwain1::GetResolutionDpi() const {
    std::lock_guard lock(m_mutex);
    if (!m_device)
        return 0;
    auto* handle = static_cast<SANE_Handle>(m_device);
    const int option = FindOption(handle, SANE_NAME_SCAN_RESOLUTION);
    return option < 0 ? 0 : std::atoi(OptionText(handle, option).GetString());
}

bool CTwain1::GetDuplexEnabled() const {
    std::lock_guard lock(m_mutex);
    if (!m_device)
        return false;
    auto* handle = static_cast<SANE_Handle>(m_device);
    const int option = FindOption(handle, SANE_NAME_SCAN_SOURCE);
    return option >= 0 && Contains(OptionText(handle, option), "duplex");
}

std::vector<CTwain1::SourceOption> CTwain1::GetSourceOptions() const {
    std::vector<SourceOption> options;
    std::lock_guard lock(m_mutex);
    if (!m_device)
        return options;
    auto* handle = static_cast<SANE_Handle>(m_device);
    for (const char* name : {SANE_NAME_SCAN_RESOLUTION, SANE_NAME_SCAN_MODE, SANE_NAME_SCAN_SOURCE}) {
        const int option = FindOption(handle, name);
        // Options the device lacks or does not let be set are left out, so the result may hold
        // fewer than three entries.
        if (option < 0)
            continue;
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, option);
        SourceOption o;
        o.name = name;
        o.title = d->title ? d->title : name;
        o.value = OptionText(handle, option);
        const bool fixed = d->type == SANE_TYPE_FIXED;
        // Rounds as OptionText does, so that the current value matches its entry among the
        // choices.
        auto number = [fixed](SANE_Word w) {
            CString t;
            t.Format("%d", fixed ? static_cast<int>(SANE_UNFIX(w) + 0.5) : w);
            return t;
        };
        if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
            for (const SANE_String_Const* v = d->constraint.string_list; *v; ++v)
                o.choices.emplace_back(*v);
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
            // The first word of a SANE word list is its length: {3, 75, 150, 300} gives the
            // choices 75, 150 and 300.
            for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i)
                o.choices.push_back(number(d->constraint.word_list[i]));
        } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
            // A range gives just its two ends; the step between allowed values is not passed on.
            o.choices.push_back(number(d->constraint.range->min));
            o.choices.push_back(number(d->constraint.range->max));
        }
        options.push_back(o);
    }
    return options;
}

bool CTwain1::SetSourceOption(const CString& name, const CString& value) {
    std::lock_guard lock(m_mutex);
    if (!m_device || m_running.load()) {
        m_lastError = StatusText(SANE_STATUS_INVAL);
        return false;
    }
    auto* handle = static_cast<SANE_Handle>(m_device);
    const int option = FindOption(handle, name.GetString());
    if (option < 0) {
        m_lastError = StatusText(SANE_STATUS_UNSUPPORTED);
        return false;
    }
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, option);
    // Kept for types other than string, integer and fixed, such as switches and buttons, which are
    // refused as invalid.
    SANE_Status status = SANE_STATUS_INVAL;
    if (d->type == SANE_TYPE_STRING) {
        std::vector<char> buffer(static_cast<size_t>(std::max<SANE_Int>(d->size, 1)), '\0');
        std::strncpy(buffer.data(), value.GetString(), buffer.size() - 1);
        status = sane_control_option(handle, option, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
    } else if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) {
        // Text that does not start with a number becomes 0, and the device decides whether to take
        // it.
        const int number = std::atoi(value.GetString());
        SANE_Word word = d->type == SANE_TYPE_FIXED ? SANE_FIX(number) : number;
        status = sane_control_option(handle, option, SANE_ACTION_SET_VALUE, &word, nullptr);
    }
    if (status != SANE_STATUS_GOOD) {
        m_lastError = StatusText(status);
        return false;
    }
    return true;
}

bool CTwain1::InvokeBoolMethod33() {
    if (!m_running.load())
        return false;
    // Only raises the flag and returns; the run sees it between pages, and its end is told by
    // RunEnded.
    m_stop = true;
    return true;
}

void CTwain1::InvokeMethod29() {
    m_stop = true;
}

// Counts announced pages, not stored ones; m_pages may already hold more.
int CTwain1::GetImageCount() const {
    return m_delivered.load();
}

int CTwain1::GetImageBitDepth(int index) const {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_pages.size()))
        return 0;
    return m_pages[static_cast<size_t>(index)].bitDepth;
}

bool CTwain1::SaveImageToFile(int index, const CString& path) {
    cv::Mat pixels;
    std::vector<int> params;
    {
        std::lock_guard lock(m_mutex);
        if (index < 0 || index >= static_cast<int>(m_pages.size()))
            return false;
        // Copying the Mat shares the pixels by reference count. The slow encoding can then run
        // without the lock, and a release of the page meanwhile does not free them.
        pixels = m_pages[static_cast<size_t>(index)].pixels;
        const int quality = m_properties[138];
        int compression = m_properties[140];
        // Group 4 needs one-bit storage, which the writer does not make;
        // one-bit pages go out as LZW instead.
        if (compression != 1 && compression != 5)
            compression = 5;
        CString lower = path;
        lower.MakeLower();
        // The file's extension picks JPEG or TIFF settings; property 60 is not consulted. Quality
        // is held within 1 to 100, so 0 becomes 1.
        if (lower.Right(4) == ".jpg" || lower.Right(5) == ".jpeg")
            params = {cv::IMWRITE_JPEG_QUALITY, std::clamp(quality, 1, 100)};
        else
            params = {cv::IMWRITE_TIFF_COMPRESSION, compression};
    }
    // The page was released by InvokeBoolMethod114, or never had pixels.
    if (pixels.empty())
        return false;
    // The page appears under its name only when whole: the run's spool
    // takes every image there as a scanned page, also after a crash.
    const fs::path target(path.GetString());
    // The temporary file lies in the target's own directory, so the rename stays within one file
    // system: "p1.tif" is first written as ".p1.tif.part".
    const fs::path partial = target.parent_path() / ("." + target.filename().string() + ".part");
    try {
        std::vector<uchar> bytes;
        // The encoder is chosen by the extension. One it does not know raises an exception, which
        // ends in the handler below.
        if (!cv::imencode(target.extension().string(), pixels, bytes, params))
            return false;
        {
            // The inner block closes the stream before the rename, and the flush brings out a full
            // disk while the target is still untouched.
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!out.flush())
                throw std::runtime_error("write");
        }
        std::error_code ec;
        fs::rename(partial, target, ec);
        if (ec)
            throw std::runtime_error("rename");
        return true;
    } catch (const std::exception& e) {
        // Removal reports through an error code, so a second failure cannot throw and hide the
        // first one's text.
        std::error_code ec;
        fs::remove(partial, ec);
        SetError(e.what());
        return false;
    }
}

bool CTwain1::InvokeBoolMethod114(int index) {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_pages.size()))
        return false;
    // Only the pixels go; the entry stays, so the indexes of later pages do not shift. Its bit
    // depth can still be read, but saving it returns false.
    m_pages[static_cast<size_t>(index)].pixels.release();
    return true;
}
