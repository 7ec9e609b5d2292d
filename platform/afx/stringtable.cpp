/*
 * Looks up interface texts by number and settles which language they come in. The generated arrays
 * are turned into one map per language on first use. The current language lives in one atomic: the
 * first GetUiLanguage fills it from the environment, the settings file or the locale, and
 * SetUiLanguage can replace it at any time. Lookups without a language argument read it on each
 * call, so a change affects the texts loaded after it.
 */
#include "afx/stringtable.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "afx/module.h"
#include "afx/profile.h"

// Generated from ui/resources/strings/*.tsv at build time.
struct KarveloStringEntry {
    int id;
    const char* text;
};
extern const KarveloStringEntry kStrings1028[];
extern const KarveloStringEntry kStrings2052[];
extern const KarveloStringEntry kStrings1033[];
extern const int kStrings1028Count;
extern const int kStrings2052Count;
extern const int kStrings1033Count;

namespace {

using Table = std::unordered_map<int, const char*>;

// The map keeps pointers into the generated arrays, not copies. If an id occurs twice, the first
// entry stays.
Table Build(const KarveloStringEntry* entries, int count) {
    Table t;
    for (int i = 0; i < count; ++i)
        t.emplace(entries[i].id, entries[i].text);
    return t;
}

const Table& TableFor(int language) {
    // All three maps are built on the first call, whichever language is asked for, and
    // initialisation of the statics is thread-safe. An unknown code gets the 1028 map.
    static const Table t1028 = Build(kStrings1028, kStrings1028Count);
    static const Table t2052 = Build(kStrings2052, kStrings2052Count);
    static const Table t1033 = Build(kStrings1033, kStrings1033Count);
    switch (language) {
        case kLangSimplified:
            return t2052;
        case kLangEnglish:
            return t1033;
        default:
            return t1028;
    }
}

bool Known(int language) {
    return language == kLangTraditional || language == kLangSimplified || language == kLangEnglish;
}

int ChooseLanguage() {
    // Text that is not one of the three codes, such as "en", which atoi turns into 0, is passed
    // over and the next source is tried.
    if (const char* env = std::getenv("KARVELO_LANGUAGE"); env && Known(std::atoi(env)))
        return std::atoi(env);
    const CString file = GetLanguageSettingFile();
    // The default 0 is no known code, so a missing file or key moves on to the locale.
    int setting = GetPrivateProfileInt("General", "language", 0, file);
    if (Known(setting))
        return setting;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // The first variable that is set decides, even if its name is not recognised: LC_ALL=C
        // gives 1028 although LANG may say en_US.
        if (v && *v)
            return LanguageFromLocale(v);
    }
    return kLangTraditional;
}

// 0 means not chosen yet; it cannot clash with a language code.
std::atomic<int> g_language{0};

}  // namespace

int LanguageFromLocale(const char* locale) {
    if (!locale)
        return kLangTraditional;
    // Only the start of the name is compared, so an encoding suffix does not matter. "zh_CN.UTF-8"
    // matches none of the three regions below and gives 2052.
    if (std::strncmp(locale, "zh", 2) == 0) {
        if (std::strncmp(locale, "zh_TW", 5) == 0 || std::strncmp(locale, "zh_HK", 5) == 0 ||
            std::strncmp(locale, "zh_MO", 5) == 0)
            return kLangTraditional;
        return kLangSimplified;
    }
    if (std::strncmp(locale, "en", 2) == 0)
        return kLangEnglish;
    return kLangTraditional;
}

CString GetLanguageSettingFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    CString base = (xdg && *xdg) ? CString(xdg) : JoinPath(GetHomeFolder(), ".config");
    return JoinPath(base, "Karvelo/Karvelo.conf");
}

int GetUiLanguage() {
    int lang = g_language.load();
    if (lang == 0) {
        lang = ChooseLanguage();
        int expected = 0;
        // If another thread has set the language meanwhile, the exchange fails and puts that value
        // in `expected`. It is then used, so a SetUiLanguage made during the choice is not
        // overwritten.
        if (!g_language.compare_exchange_strong(expected, lang))
            lang = expected;
    }
    return lang;
}

void SetUiLanguage(int language) {
    if (Known(language))
        g_language.store(language);
}

CString LoadStringById(int id, int language) {
    const Table& t = TableFor(language);
    if (auto it = t.find(id); it != t.end())
        return it->second;
    // Reached only when the id is absent from the language's map; an entry with empty text is
    // returned as it is.
    const Table& fallback = TableFor(kLangTraditional);
    if (auto it = fallback.find(id); it != fallback.end())
        return it->second;
    return CString();
}

CString LoadStringById(int id) {
    return LoadStringById(id, GetUiLanguage());
}

bool HasStringId(int id) {
    // The 1028 map decides, being the one that lookups in the other languages fall back to.
    return TableFor(kLangTraditional).count(id) != 0;
}
