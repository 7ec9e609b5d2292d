// What the student tests share: an exam database of their own on the test
// server with its two student tables, workbooks written into a temporary
// folder, and the student tables read back row by row.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "database/testing/TestDatabase.h"
#include "excelapp/FileFormats.h"

namespace students_test {

using Table = std::vector<std::vector<std::string>>;

// The ten imported columns of a student table, in stored order.
// The ten imported columns of a student table, in stored order (NULL as "-").
inline const char* kStoredColumns =
    "IFNULL(stu_name, '-'), IFNULL(stu_admission, '-'), IFNULL(stu_grade, '-'), IFNULL(stu_class, '-'), "
    "IFNULL(stu_school, '-'), "
    "IFNULL(stu_remark, '-'), IFNULL(stu_type, '-'), IFNULL(stu_sex, '-'), IFNULL(stu_center, '-'), "
    "IFNULL(stu_center_no, '-'), IFNULL(stu_room_no, '-')";

// Writes a workbook of one or more sheets (each a name and its rows of
// texts; "" leaves the cell empty); returns false on failure.
inline bool WriteWorkbook(const std::string& path, const std::vector<std::pair<std::string, Table>>& sheets) {
    excelapp::SheetList list;
    for (const auto& [name, rows] : sheets) {
        auto sheet = std::make_shared<excelapp::Worksheet>(name);
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].empty())
                    sheet->At(static_cast<int>(r) + 1, static_cast<int>(c) + 1).value =
                        excelapp::Value::MakeText(rows[r][c]);
        list.push_back(sheet);
    }
    std::string error;
    const bool xlsx = path.size() >= 5 && path.substr(path.size() - 5) == ".xlsx";
    return xlsx ? excelapp::WriteXlsx(path, list, error) : excelapp::WriteXls(path, list, error);
}

class StudentDatabaseTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        karvelo_test::DatabaseTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_dir.isValid());
        m_exam = NewDatabase("stu");
        ASSERT_TRUE(karvelo_test::RunSql("CREATE DATABASE `" + m_exam.str() + "`"));
        CMySQLOperation op = Database();
        op.m_stu_info = "stu_info";
        ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableStudent).str(), m_exam.str()));
        op.m_stu_info = "stu_error_info";
        ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableStudent).str(), m_exam.str()));
    }
    // Connection settings of the test server, no database selected.
    CMySQLOperation Database() const {
        CMySQLOperation op = Operation();
        op.m_database.Empty();
        return op;
    }
    Table Stored(const char* table) const {
        return karvelo_test::QueryRows(
            std::string("SELECT ") + kStoredColumns + " FROM " + table + " ORDER BY id", m_exam.str());
    }
    // Adds students (name, admission) to `table` directly.
    void Seed(const char* table, int count, const std::string& prefix, int first = 1) {
        std::string sql = std::string("INSERT INTO ") + table + " (stu_name, stu_admission) VALUES ";
        for (int i = 0; i < count; ++i) {
            if (i)
                sql += ",";
            const std::string n = std::to_string(first + i);
            sql += "('" + prefix + n + "','" + prefix + n + "')";
        }
        ASSERT_TRUE(karvelo_test::RunSql(sql, m_exam.str()));
    }
    std::string Path(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }

    QTemporaryDir m_dir;
    CString m_exam;
};

}  // namespace students_test
