/*
 * Builds, compares, prints and parses cell values. The Make functions set the type together with
 * the one field that type uses, number or text. ValueFromText decides what typed text becomes by
 * parsing it with ParseNumber and printing the result again with NumberText, so these two must
 * stay matched. DisplayText goes the other way and uses NumberText for numbers and dates.
 * ValueArray holds such values in rows of differing stored length behind bounds-checked access.
 */
#include "excelapp/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace excelapp {

// An empty string gets no buffer; str() then falls back to Empty(), so blank texts cost no
// allocation.
CellText::CellText(std::string s) {
    if (!s.empty())
        m_text = std::make_shared<const std::string>(std::move(s));
}

// str() hands out a reference, so the fallback must be an object that outlives the call, hence the
// static.
const std::string& CellText::Empty() {
    static const std::string empty;
    return empty;
}

Value Value::MakeText(CellText s) {
    Value v;
    v.type = ValueType::Text;
    v.text = std::move(s);
    return v;
}
Value Value::MakeNumber(double d) {
    Value v;
    v.type = ValueType::Number;
    v.number = d;
    return v;
}
Value Value::MakeBoolean(bool b) {
    Value v;
    v.type = ValueType::Boolean;
    v.number = b ? 1 : 0;
    return v;
}
Value Value::MakeDate(double serial) {
    Value v;
    v.type = ValueType::Date;
    v.number = serial;
    return v;
}
Value Value::MakeError(std::string code) {
    Value v;
    v.type = ValueType::Error;
    v.text = std::move(code);
    return v;
}

// The type is compared first, so the number 1, the date 1 and TRUE all differ although each stores
// 1 in number.
bool operator==(const Value& a, const Value& b) {
    if (a.type != b.type)
        return false;
    switch (a.type) {
        case ValueType::Empty:
            return true;
        case ValueType::Text:
        case ValueType::Error:
            return a.text == b.text;
        default:
            return a.number == b.number;
    }
}

std::string NumberText(double value) {
    if (!std::isfinite(value))
        return "#NUM!";
    if (value == 0)
        return "0";  // also for -0
    // The longest output has 22 characters (sign, 15 digits, point, e-308), so the terminator
    // written below stays inside the buffer.
    char buf[64];
    // 15 significant digits, like the cell display of General format.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    *res.ptr = '\0';
    // buf: [-]d.dddddddddddddde[+-]xx
    char* e = std::strchr(buf, 'e');
    int exponent = std::atoi(e + 1);
    *e = '\0';
    std::string mantissa;
    bool negative = buf[0] == '-';
    for (const char* p = buf + (negative ? 1 : 0); *p; ++p) {
        if (*p != '.')
            mantissa += *p;
    }
    // 1234.5 arrives as 1.23450000000000e+03; its digits shrink to 12345 with exponent 3, so four
    // of them go before the point.
    while (mantissa.size() > 1 && mantissa.back() == '0')
        mantissa.pop_back();
    std::string out = negative ? "-" : "";
    if (exponent >= 15 || exponent < -9) {
        out += mantissa[0];
        if (mantissa.size() > 1)
            out += "." + mantissa.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    } else if (exponent < 0) {
        // 0.05 has digit 5 and exponent -2, which puts one zero after the point.
        out += "0." + std::string(-exponent - 1, '0') + mantissa;
    } else {
        int intDigits = exponent + 1;
        if (static_cast<int>(mantissa.size()) <= intDigits) {
            // 1500 has digits 15 and exponent 3, so two zeros are put back to fill four integer
            // places.
            out += mantissa + std::string(intDigits - mantissa.size(), '0');
        } else {
            out += mantissa.substr(0, intDigits) + "." + mantissa.substr(intDigits);
        }
    }
    return out;
}

// On false, value may still have been overwritten: "12abc" leaves 12 in it. The isfinite test
// turns down "inf" and "nan", which from_chars accepts.
bool ParseNumber(std::string_view text, double& value) {
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no leading '+', no blanks, no hex here: exactly what a
    // number's own text looks like.
    auto res = std::from_chars(first, last, value, std::chars_format::general);
    return res.ec == std::errc() && res.ptr == last && std::isfinite(value);
}

std::string DisplayText(const Value& value) {
    switch (value.type) {
        case ValueType::Empty:
            return std::string();
        case ValueType::Text:
        case ValueType::Error:
            return value.text;
        case ValueType::Boolean:
            return value.number != 0 ? "TRUE" : "FALSE";
        case ValueType::Number:
        case ValueType::Date:
            return NumberText(value.number);
    }
    return std::string();
}

Value ValueFromText(std::string text) {
    // A leading apostrophe marks the rest as text, as when typed into a
    // cell; it is not part of the value.
    if (!text.empty() && text.front() == '\'') {
        text.erase(0, 1);
        return text.empty() ? Value() : Value::MakeText(std::move(text));
    }
    double d = 0;
    // "0012" parses as 12 but prints as "12", so it stays text. The 16 digits 1234567890123456
    // print as 1.23456789012346E+15 and stay text too.
    if (ParseNumber(text, d) && NumberText(d) == text)
        return Value::MakeNumber(d);
    if (text.empty())
        return Value();
    return Value::MakeText(std::move(text));
}

// Negative sizes become 0. m_data is sized from m_rows, which works because m_rows is declared
// before it.
ValueArray::ValueArray(int rows, int columns, int base)
    : m_rows(rows > 0 ? rows : 0), m_columns(columns > 0 ? columns : 0), m_base(base), m_data(m_rows) {}

bool ValueArray::InRange(int row, int column) const {
    return row >= m_base && row < m_base + m_rows && column >= m_base && column < m_base + m_columns;
}

// The reference points into the array and can dangle once Set lengthens that row or Clear runs.
const Value& ValueArray::Get(int row, int column) const {
    static const Value empty;
    if (!InRange(row, column))
        return empty;
    const auto& r = m_data[row - m_base];
    size_t c = static_cast<size_t>(column - m_base);
    return c < r.size() ? r[c] : empty;
}

void ValueArray::Set(int row, int column, Value value) {
    if (!InRange(row, column))
        return;
    auto& r = m_data[row - m_base];
    size_t c = static_cast<size_t>(column - m_base);
    if (c >= r.size()) {
        // Setting an empty value past the stored end changes nothing that Get could see, so the
        // row is not lengthened.
        if (value.IsEmpty())
            return;
        // With base 1, setting column 5 of a new row stores five values, the first four empty.
        r.resize(c + 1);
    }
    r[c] = std::move(value);
}

void ValueArray::Clear() {
    m_rows = m_columns = m_base = 0;
    m_data.clear();
}

}  // namespace excelapp
