// What the run tests share: an exam database of their own on the test
// server, filled through the database layer's row functions, and a sink that
// records pages, rows, cells and messages.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "afx/stringtable.h"
#include "database/testing/TestDatabase.h"
#include "ui/results/ResultSql.h"
#include "ui/results/ScoreRuns.h"

namespace results_test {

// Provides the input and output ends of a score run under test. A test built on RunTest inserts
// students, keys and sheets into the database named by m_exam, wraps the chosen subjects in a
// RunInput, and hands it to a run together with a RecordingSink. The run's calls end up in the
// sink's public vectors, which the test compares afterwards. The same alias has to be given to
// AddKey, AddSheet and Subject, because the alias and the type "t" select the tables.
struct RecordedPage {
    int kind = -1;
    CString caption;
    std::vector<CString> headers;
    std::vector<std::vector<CString>> rows;  // data rows; SetCellText row r is rows[r - 1]
};

class RecordingSink : public results::ResultSink {
public:
    // The returned index is the handle AddRow and SetCellText expect; it stays valid because pages
    // are only ever appended.
    int OpenPage(int kind, const CString& caption, const std::vector<CString>& headers) override {
        pages.push_back({kind, caption, headers, {}});
        return static_cast<int>(pages.size()) - 1;
    }
    void AddRow(int page, std::vector<CString> cells) override {
        pages.at(static_cast<size_t>(page)).rows.push_back(std::move(cells));
        // Runs after the row is stored, so a test can act between two rows, for example by raising
        // the stop flag.
        if (onRow)
            onRow();
    }
    void SetCellText(int page, int row, int column, const CString& text) override {
        // Row 0 is not a data row: row - 1 would wrap to a huge index and at() would throw.
        auto& cells = pages.at(static_cast<size_t>(page)).rows.at(static_cast<size_t>(row - 1));
        // Writing column 6 of a five-cell row grows it to seven cells and leaves cell 5 empty.
        if (cells.size() <= static_cast<size_t>(column))
            cells.resize(static_cast<size_t>(column) + 1);
        cells[static_cast<size_t>(column)] = text;
    }
    void SetProgressRange(int, int upper) override { progressUpper = upper; }
    void SetProgressPos(int position) override { progress = position; }
    void ShowMessage(const CString& text) override { messages.push_back(text); }

    std::vector<RecordedPage> pages;
    std::vector<CString> messages;
    int progress = 0;
    int progressUpper = 0;
    std::function<void()> onRow;
};

class RunTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        karvelo_test::DatabaseTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked again
        // before a database is requested.
        if (IsSkipped())
            return;
        SetUiLanguage(kLangTraditional);
        m_exam = CreatedDatabase("score");
    }
    CMySQLOperation Task() const {
        CMySQLOperation op = Operation();
        // The operation carries no database of its own; the exam is passed separately, as m_exam
        // here and as RunInput::db in a run.
        op.m_database.Empty();
        return op;
    }
    void AddStudent(const char* name, const char* admission, const char* className, const char* school) {
        CMySQLOperation op = Task();
        ASSERT_TRUE(op.operate_info(
            m_exam, std::vector<CString>{name, admission, "高一", className, school, "", "", ""},
            kTableStudent, kOpInsert));
    }
    // Key rows: ab_type, qus_type, qus_no, answer, full_mark, part_mark.
    void AddKey(const char* subject, const std::vector<std::vector<CString>>& rows) {
        CMySQLOperation op = Task();
        // The "t" must equal typeOtherName in Subject(), or the run would look for its key in
        // another table.
        op.m_key_info = results::SubjectTable(subject, "t", "key_info");
        for (const auto& row : rows)
            ASSERT_TRUE(op.operate_info(m_exam, row, kTableKey, kOpInsert));
    }
    void AddSheet(const char* subject, const char* admission, const char* answers, const char* paper = "A",
                  const char* image = "") {
        CMySQLOperation op = Task();
        op.m_result_info = results::SubjectTable(subject, "t", "result_info");
        ASSERT_TRUE(op.operate_info(m_exam,
                                    std::vector<CString>{admission, "", answers, image, paper, "0", "0", "0",
                                                         "0", "0", "0", "0", "", ""},
                                    kTableResult, kOpInsert));
    }
    results::ChosenSubject Subject(const char* name, const char* alias) const {
        results::ChosenSubject s;
        s.name = name;
        // Marks the subject as resolved; the missing-subject test passes a ChosenSubject without
        // this.
        s.found = true;
        s.otherName = alias;
        s.typeOtherName = "t";
        return s;
    }
    results::RunInput Input(std::vector<results::ChosenSubject> subjects) const {
        results::RunInput input;
        input.task = Task();
        input.db = m_exam;
        input.subjects = std::move(subjects);
        return input;
    }

    CString m_exam;
};

}  // namespace results_test
