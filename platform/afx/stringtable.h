// The string table: every message and caption by number, in the three
// languages 1028 (Traditional Chinese, the default), 2052 (Simplified
// Chinese) and 1033 (English). The texts live in ui/resources/strings/.
#pragma once

#include "afx/cstring.h"

enum : int { kLangTraditional = 1028, kLangSimplified = 2052, kLangEnglish = 1033 };

// The text of string `id` in the current language; the 1028 text when the
// language has none; empty when the id is unknown.
CString LoadStringById(int id);
// The text of `id` in a given language (same fallback).
CString LoadStringById(int id, int language);
// True when the id exists in the table.
bool HasStringId(int id);

// Current language. Chosen once from the setting "language" (in
// $XDG_CONFIG_HOME/Karvelo/Karvelo.conf, [General]), else from the locale
// (LC_ALL, LC_MESSAGES, LANG): zh_TW/zh_HK/zh_MO -> 1028, other zh -> 2052,
// en -> 1033, anything else 1028. KARVELO_LANGUAGE overrides both.
int GetUiLanguage();
// Sets the language for the rest of the run; unknown codes are ignored.
void SetUiLanguage(int language);
// Where the language setting is stored.
CString GetLanguageSettingFile();
// Maps a locale name such as "zh_CN.UTF-8" to a language code.
int LanguageFromLocale(const char* locale);
