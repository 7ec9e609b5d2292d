/*
 * Converts between doubles and text without looking at the locale, through to_chars and
 * from_chars. For code that does use the C library's number functions, CClassicNumbers swaps the
 * calling thread's locale for its lifetime.
 */
#include "afx/numbers.h"

#include <charconv>
#include <cstring>

CString FormatFixed(double value, int precision) {
    // The largest double has 309 digits before the point, so sign, point and 6 decimals make 317
    // characters. A precision that overruns the buffer gives an empty string.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed, precision);
    if (res.ec != std::errc())
        return CString();
    *res.ptr = '\0';
    return CString(buf);
}

double ParseDecimal(const char* text) {
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // from_chars takes no sign of its own after the one read above.
    if (*p == '+' || *p == '-')
        return 0;
    double value = 0;
    const auto res = std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
    if (res.ec != std::errc())
        return 0;  // no number, or one out of the double's range
    return negative ? -value : value;
}

CClassicNumbers::CClassicNumbers() {
    const locale_t base = duplocale(LC_GLOBAL_LOCALE);
    if (base == static_cast<locale_t>(0))
        return;
    // On success newlocale takes over `base`; it is freed here only on failure.
    m_locale = newlocale(LC_NUMERIC_MASK, "C", base);
    if (m_locale == static_cast<locale_t>(0)) {
        freelocale(base);
        return;
    }
    m_previous = uselocale(m_locale);
}

CClassicNumbers::~CClassicNumbers() {
    if (m_locale == static_cast<locale_t>(0))
        return;
    // The previous locale goes back first, because a locale still in use must not be freed. The
    // guard must therefore end on the thread that created it.
    uselocale(m_previous);
    freelocale(m_locale);
}

void UseClassicNumbersForProcess() {
    std::setlocale(LC_NUMERIC, "C");
}
