// Cell values of our workbook layer: what a Range's Value and Value2 give
// and take, and the rectangular arrays a whole range reads into.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace excelapp {

enum class ValueType { Empty, Text, Number, Boolean, Date, Error };

// The text of a cell. Copies share one immutable buffer, so a shared string
// that thousands of cells name is held once, and reading a sheet into an
// array copies no text.
class CellText {
public:
    CellText() = default;
    CellText(std::string s);  // NOLINT: implicit, cells take texts directly
    CellText(const char* s) : CellText(std::string(s ? s : "")) {}  // NOLINT

    const std::string& str() const { return m_text ? *m_text : Empty(); }
    operator const std::string&() const { return str(); }  // NOLINT
    bool empty() const { return str().empty(); }
    size_t size() const { return str().size(); }
    const char* c_str() const { return str().c_str(); }

    friend bool operator==(const CellText& a, const CellText& b) { return a.str() == b.str(); }
    friend bool operator==(const CellText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const CellText& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const CellText& t) { return out << t.str(); }

private:
    static const std::string& Empty();
    std::shared_ptr<const std::string> m_text;
};

struct Value {
    ValueType type = ValueType::Empty;
    double number = 0;  // Number, Date (serial day number), Boolean (0 or 1)
    CellText text;      // Text, Error ("#N/A", ...)

    static Value MakeText(CellText s);
    static Value MakeNumber(double d);
    static Value MakeBoolean(bool b);
    static Value MakeDate(double serial);
    static Value MakeError(std::string code);

    bool IsEmpty() const { return type == ValueType::Empty; }
    friend bool operator==(const Value& a, const Value& b);
};

// The text a number shows in a cell of General format: at most 15
// significant digits, no trailing zeros, exponent form ("1E+20") only for
// very large or very small magnitudes. Never depends on the C locale.
std::string NumberText(double value);

// True when `text` is, as a whole, a decimal number ("12", "-0.5", "1E+20").
bool ParseNumber(std::string_view text, double& value);

// The text form of a value as a cell shows it: numbers and dates as their
// number text, truth values as TRUE/FALSE, errors as their code.
std::string DisplayText(const Value& value);

// What storing `text` into a cell gives: a number when the text is exactly
// that number's own text form (so "12.5" becomes 12.5), otherwise the text
// unchanged, so that "0012" or a long admission number keeps every digit.
// A leading apostrophe is dropped and makes the rest text ("'12" is "12").
Value ValueFromText(std::string text);

// A rectangular array of values with fixed lower bounds (1 for the arrays a
// range reads, 0 for arrays built to be written). Rows are stored only up to
// their last set column, so a wide, sparse range stays small.
class ValueArray {
public:
    ValueArray() = default;
    ValueArray(int rows, int columns, int base);

    int Rows() const { return m_rows; }
    int Columns() const { return m_columns; }
    int Base() const { return m_base; }
    bool InRange(int row, int column) const;
    // An empty value for an index outside the array.
    const Value& Get(int row, int column) const;
    // Ignored for an index outside the array.
    void Set(int row, int column, Value value);
    void Clear();

private:
    int m_rows = 0;
    int m_columns = 0;
    int m_base = 0;
    std::vector<std::vector<Value>> m_data;
};

}  // namespace excelapp
