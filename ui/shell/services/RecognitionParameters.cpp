/*
 * Moves the recognition settings between config.ini and a CIdenParms record by way of one table,
 * kKeys, which ties each section and key to a default text and to the member it fills. Reading,
 * writing and the default lookup all walk this table, so they agree on names and types. ConfigFile
 * must accept the folder before the file is read or written. A read also stores the worker thread
 * count in a process-wide variable that ConfiguredRunThreads returns, and which is 0 until a read
 * has set it.
 */
#include "ui/shell/services/RecognitionParameters.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "afx/numbers.h"
#include "afx/profile.h"
#include "element/IdenParms.h"
#include "ui/shell/services/ConfigIni.h"
#include "ui/shell/services/FileUtils.h"

namespace {

// The same word is also a key inside [iden_threshold]; section and key are independent of each
// other.
const char* const kObjective = "objective_threshold";
const char* const kIden = "iden_threshold";

// One key: its section, its default text, its read buffer and the field it
// fills (exactly one of the four members is set).
struct Key {
    const char* section;
    const char* name;
    const char* defaultText;
    // Size limit handed to GetPrivateProfileString for this key's text.
    int capacity;
    // These are pointers to members, not addresses, so the constant table works on whichever
    // record is applied to it, as in parms.*k.f.
    float CIdenParms::*f;
    int CIdenParms::*i;
    bool CIdenParms::*b;
    CString CIdenParms::*t;
};

// F, I, B and T each set one member pointer and leave the other three null; the null tests in the
// read and write loops rely on this to find the type.
constexpr Key F(const char* s, const char* n, const char* d, float CIdenParms::*m, int cap = 10) {
    return {s, n, d, cap, m, nullptr, nullptr, nullptr};
}
constexpr Key I(const char* s, const char* n, const char* d, int CIdenParms::*m) {
    return {s, n, d, 10, nullptr, m, nullptr, nullptr};
}
constexpr Key B(const char* s, const char* n, const char* d, bool CIdenParms::*m) {
    return {s, n, d, 10, nullptr, nullptr, m, nullptr};
}
constexpr Key T(const char* s, const char* n, const char* d, CString CIdenParms::*m) {
    return {s, n, d, 10, nullptr, nullptr, nullptr, m};
}

// Key text and member come from the same word, so they cannot drift apart; renaming a field
// therefore also renames its key in the file, and values stored under the old name are no longer
// found.
#define KV_F(s, k, d) F(s, #k, d, &CIdenParms::k)
#define KV_I(s, k, d) I(s, #k, d, &CIdenParms::k)
#define KV_B(s, k, d) B(s, #k, d, &CIdenParms::k)

// In file order: [objective_threshold], then [iden_threshold].
const Key kKeys[] = {
    KV_F(kObjective, objective_entry_value, "0.4"),
    KV_B(kObjective, absent_flag, "1"),
    KV_B(kObjective, recover_flag, "1"),
    KV_B(kObjective, selective_flag, "1"),
    KV_F(kObjective, objective_single_gap_value, "0.2"),
    KV_F(kObjective, objective_mult_gap_value, "0.5"),
    KV_I(kObjective, image_compression_ratio, "2"),
    KV_I(kObjective, compression_count, "20"),
    T(kObjective, "image_save_as_format", "jpg", &CIdenParms::image_save_as_format),
    KV_I(kObjective, min_success_deskewing_region, "1"),
    KV_I(kObjective, min_success_landmark_region, "3"),
    KV_I(kObjective, min_success_snapshot_region, "1"),
    KV_I(kObjective, max_template_page_count, "6"),
    KV_I(kObjective, max_AB_type_count, "4"),
    KV_I(kObjective, binary_type, "0"),
    KV_I(kObjective, RGB_RED, "238"),
    KV_I(kObjective, RGB_GREEN, "250"),
    KV_I(kObjective, RGB_BLUE, "238"),
    KV_I(kObjective, auto_expand_width, "100"),
    KV_I(kObjective, auto_expand_height, "100"),
    KV_I(kObjective, sheet_max_alignment, "200"),
    KV_F(kObjective, line_deskewing_threshold, "10.0"),

    KV_I(kIden, min_image_size, "100"),
    KV_I(kIden, max_image_size, "0"),
    KV_F(kIden, resize_factor, "1"),
    KV_F(kIden, segment_length_threshold, "0.5"),
    KV_I(kIden, min_patch_size, "10"),
    KV_F(kIden, min_patch_threshold, "0.8"),
    KV_I(kIden, patch_size_difference_threshold, "3"),
    KV_I(kIden, segment_threshold, "100"),
    KV_I(kIden, min_segment_length, "100"),
    KV_I(kIden, min_segment_gap, "50"),
    F(kIden, "skewing_high_threshold", "0.087266", &CIdenParms::skewing_high_threshold, 50),
    F(kIden, "skewing_low_threshold", "0.017453", &CIdenParms::skewing_low_threshold, 50),
    KV_I(kIden, max_texts_size, "100"),
    KV_I(kIden, min_texts_pixels, "10"),
    KV_F(kIden, min_texts_matching_score, "0.5"),
    KV_F(kIden, min_bar_threshold, "0.6"),
    KV_I(kIden, bar_scoring_range, "2"),
    KV_I(kIden, min_bar_width, "10"),
    KV_I(kIden, min_bar_height, "5"),
    KV_F(kIden, min_bar_gap, "0.1"),
    KV_F(kIden, min_bar_percentage, "0.05"),
    KV_I(kIden, patch_scoring_range, "5"),
    KV_F(kIden, objective_threshold, "0.5"),
    KV_F(kIden, objective_max_threshold, "0.6"),
    KV_F(kIden, objective_min_threshold, "0.3"),
    KV_I(kIden, frame_corner_pixels, "8"),
    KV_I(kIden, max_digit_stroke_width, "8"),
    KV_I(kIden, min_digit_width, "15"),
    KV_I(kIden, min_digit_height, "20"),
    KV_I(kIden, max_digit_expansion, "12"),
    KV_I(kIden, min_digit_landmark_gap, "10"),
    KV_F(kIden, min_digit_gap, "0.25"),
    KV_F(kIden, c8_segment_max_threshold, "0.8"),
    KV_F(kIden, c8_segment_min_threshold, "0.2"),
    KV_F(kIden, c8_digit_max_threshold, "1.5"),
    KV_F(kIden, c8_threshold_one_high, "0.9"),
    KV_F(kIden, c8_threshold_one_low, "0.3"),
    KV_I(kIden, max_snapshot_offset, "150"),
    KV_I(kIden, snapshot_matching_radius, "1"),
    KV_F(kIden, min_snapshot_matching_ratio, "0.8"),
};

#undef KV_F
#undef KV_I
#undef KV_B

// Adding or dropping a row of kKeys stops the build until this count is changed as well.
static_assert(sizeof kKeys / sizeof kKeys[0] == 62, "config.ini has 62 recognition keys");

// The folder test of both operations; the file path when it passes.
bool ConfigFile(const CString& folder, CString& file) {
    // Only the folder is tested, so one without a config.ini passes and a read then yields the
    // defaults. The error code form turns a missing folder into false instead of an exception.
    if (folder.IsEmpty())
        return false;
    const CString normal = NormalizePathSeparators(folder);
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(normal.str()), ec))
        return false;
    file = GetConfigIniPath(normal);
    return true;
}

// Atomic, so one thread can ask for the count while another is reading the settings again.
std::atomic<int> g_runThreads{0};

}  // namespace

int ConfiguredRunThreads() {
    return g_runThreads.load();
}

bool ReadRecognitionParameters(const CString& folder, CIdenParms& parms, CFtpServerSettings* server) {
    CString file;
    if (!ConfigFile(folder, file))
        return false;
    // Defaults are texts too and take the same conversion as values from the file.
    for (const Key& k : kKeys) {
        const CString text = GetPrivateProfileString(k.section, k.name, k.defaultText, k.capacity, file);
        if (k.f)
            parms.*k.f = static_cast<float>(ParseDecimal(text));
        // atoi gives 0 for text that does not start with a number, so a key present as "abc"
        // becomes 0, not its default.
        if (k.i)
            parms.*k.i = std::atoi(text);
        // Any non-zero number sets the flag; a "2" in the file is written back as "1".
        if (k.b)
            parms.*k.b = std::atoi(text) != 0;
        if (k.t)
            parms.*k.t = text;
    }
    // A negative count such as -3 is stored as 0.
    g_runThreads = std::max(0, GetPrivateProfileInt("run", "worker_threads", 0, file));
    if (server) {
        // The character set belongs to the login dialog; this reader leaves it.
        const CString characterSet = server->characterSet;
        ReadServerSettings(file, *server);
        server->characterSet = characterSet;
    }
    return true;
}

CString RecognitionParameterDefault(const char* key) {
    // The section is not part of the lookup, so key names must stay unique across both sections;
    // otherwise the earlier row would hide the later one.
    for (const Key& k : kKeys)
        if (CString(k.name) == key)
            return k.defaultText;
    return CString();
}

bool WriteRecognitionParameters(const CString& folder, const CIdenParms& parms) {
    CString file;
    if (!ConfigFile(folder, file))
        return false;
    bool ok = true;
    for (const Key& k : kKeys) {
        CString text;
        // Six decimals are kept: 0.017453 survives a write and a read, while finer differences are
        // lost.
        if (k.f)
            text = FormatFixed(static_cast<double>(parms.*k.f));
        if (k.i)
            text.Format("%d", parms.*k.i);
        if (k.b)
            text.Format("%d", parms.*k.b ? 1 : 0);
        if (k.t)
            text = parms.*k.t;
        // The write stands to the left of && so that the remaining keys are still written after
        // one has failed. A false result can therefore leave the file partly updated.
        ok = WritePrivateProfileString(k.section, k.name, text, file) && ok;
    }
    return ok;
}
