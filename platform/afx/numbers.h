// Numbers in files and wire texts (config.ini, XML, SQL values, JSON) always
// use "." as the decimal point, whatever locale the process runs under: the
// C library's atof and "%f" follow LC_NUMERIC, which Qt sets from the
// environment, so "0.4" would read as 0 and write as "0,400000" under a
// comma-decimal locale.
#pragma once

#include <locale.h>
#include <clocale>

#include "afx/cstring.h"

// The "%f" text of `value` ("0.400000"), with `precision` decimals.
CString FormatFixed(double value, int precision = 6);

// The atof rule without the locale: leading blanks skipped, an optional sign,
// the longest number at the start; 0 when the text does not start with one.
double ParseDecimal(const char* text);

// While it lives, the calling thread formats and parses numbers with the C
// locale's "." (for libraries that use the C library's number functions);
// other threads and the process locale are untouched.
class CClassicNumbers {
public:
    CClassicNumbers();
    ~CClassicNumbers();
    CClassicNumbers(const CClassicNumbers&) = delete;
    CClassicNumbers& operator=(const CClassicNumbers&) = delete;

private:
    locale_t m_locale = static_cast<locale_t>(0);
    locale_t m_previous = static_cast<locale_t>(0);
};

// The process's numbers back to the C locale's "." (LC_NUMERIC only; texts
// and messages keep the user's locale). The program calls it right after the
// application object has set the locale from the environment.
void UseClassicNumbersForProcess();
