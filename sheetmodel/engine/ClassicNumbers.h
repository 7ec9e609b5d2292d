// Key and score files hold numbers with a "." whatever locale the calling
// program runs under: while a CClassicNumbers lives, the calling thread's
// strtof and printf use the C locale's numbers (the process locale and
// other threads are untouched).
#pragma once

#include <locale.h>

namespace sheetmodel {

class ClassicNumbers {
public:
    ClassicNumbers() {
        m_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
        if (m_locale)
            m_previous = uselocale(m_locale);
    }
    ~ClassicNumbers() {
        if (m_locale) {
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    ClassicNumbers(const ClassicNumbers&) = delete;
    ClassicNumbers& operator=(const ClassicNumbers&) = delete;

private:
    locale_t m_locale = static_cast<locale_t>(0);
    locale_t m_previous = static_cast<locale_t>(0);
};

}  // namespace sheetmodel
