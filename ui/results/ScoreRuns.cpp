/*
 * Runs the three score calculations and the lottery export, sending rows, progress and messages to
 * a ResultSink. Each run opens its own connection, reads sheets and keys by subject, scores or
 * tallies them, and adds finished rows to a page. Ranks depend on the whole set of scores, so they
 * are written into rows already added, addressed by row and column index. A stop request is polled
 * between steps and ends a run early with `finished` still false. The correct rate run also stores
 * its figures in the database.
 */
#include "ui/results/ScoreRuns.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "afx/stringtable.h"
#include "database/SqlText.h"
#include "database/TableLayouts.h"
#include "excel/OptExcel.h"
#include "ui/results/ResultSql.h"
#include "ui/results/ScoreCore.h"

namespace results {

namespace {

constexpr int kMsgConnectFailed = 104;
constexpr int kMsgSelectFailed = 105;
constexpr int kMsgDone = 183;
constexpr int kMsgCaptionNoSubject = 305;
constexpr int kMsgSubjectNotFound = 38010;
constexpr int kMsgSheetsWithoutKey = 38011;
constexpr int kMsgRatesNotStored = 38012;
constexpr int kMsgSaveFailed = 38013;

CString Text(int id) {
    return LoadStringById(id);
}

CString Formatted(int id, const CString& a) {
    CString text = Text(id);
    // Replace is used instead of Format, so other percent signs in the message text are left
    // alone.
    text.Replace("%s", a.GetString());
    return text;
}

CString FormattedCount(int id, const CString& a, int count) {
    CString text = Formatted(id, a);
    CString number;
    number.Format("%d", count);
    text.Replace("%d", number.GetString());
    return text;
}

// Opens a subject's page of `kind`, titled by the subject's name and the
// text `titleId`, and counts it in the report; -1 when the sink made none.
int OpenSubjectPage(ResultSink& sink, int kind, const CString& subjectName, int titleId,
                    const std::vector<CString>& headers, RunReport& report) {
    CString caption;
    caption.Format("%s%s", subjectName.GetString(), Text(titleId).GetString());
    const int page = sink.OpenPage(kind, caption, headers);
    if (page >= 0)
        ++report.pages;
    return page;
}

// Opens the run's connection; 104 or 105 and false when that fails.
bool OpenExamDatabase(CMySQLOperation& op, const CString& db, ResultSink& sink) {
    // The run's copy must not use the handle that came with the task. On success the caller owns
    // the new connection and puts a guard on it.
    op.m_mysql = nullptr;
    if (!op.connect()) {
        sink.ShowMessage(Text(kMsgConnectFailed));
        return false;
    }
    if (!op.select_db(db)) {
        // No guard exists yet at this point, so a connection that opened but could not select the
        // database is closed by hand.
        if (op.m_mysql)
            op.close();
        sink.ShowMessage(Text(kMsgSelectFailed));
        return false;
    }
    return true;
}

struct Sheet {
    CString admission;
    CString answers;
    CString paper;
};

// The sheets of a subject's result table in id order; empty when the table
// is missing.
std::vector<Sheet> ReadSheets(CMySQLOperation& open, const ChosenSubject& subject) {
    FieldRows rows;
    // The return value is not needed: a failed read leaves `rows` empty, and the subject then
    // counts as having no sheets.
    SelectColumns(open, SubjectTable(subject.otherName, subject.typeOtherName, "result_info"),
                  {open.m_stu_admission, open.m_stu_result, open.m_stu_ab}, CString(), rows);
    std::vector<Sheet> sheets;
    sheets.reserve(rows.size());
    // The three indexes are valid because SelectColumns resizes each row to the number of columns
    // asked for. The order must follow the column list above.
    for (auto& row : rows)
        sheets.push_back({std::move(row[0]), std::move(row[1]), std::move(row[2])});
    return sheets;
}

struct Student {
    CString name;
    CString admission;
    CString className;
    CString school;
};

std::vector<Student> ReadStudents(CMySQLOperation& open) {
    FieldRows rows;
    SelectColumns(open, open.m_stu_info,
                  {open.m_info_stu_name, open.m_info_stu_admission, open.m_stu_class, open.m_stu_school},
                  CString(), rows);
    std::vector<Student> students;
    students.reserve(rows.size());
    // Same rule as for sheets: the indexes follow the order of the four selected columns.
    for (auto& row : rows)
        students.push_back({std::move(row[0]), std::move(row[1]), std::move(row[2]), std::move(row[3])});
    return students;
}

// Tells the operator about chosen subjects that no longer exist.
void ReportMissing(const RunInput& input, ResultSink& sink) {
    for (const ChosenSubject& subject : input.subjects) {
        if (!subject.found)
            sink.ShowMessage(Formatted(kMsgSubjectNotFound, subject.name));
    }
}

void ReportWithoutKey(const ChosenSubject& subject, int count, ResultSink& sink) {
    if (count > 0)
        sink.ShowMessage(FormattedCount(kMsgSheetsWithoutKey, subject.name, count));
}

CString Number(int value) {
    CString text;
    text.Format("%d", value);
    return text;
}

// Writes the ranks of one set into a page column. Row 0 of the page is the header, so the entry
// with row 0 goes to page row 1. AssignRanks sorts a copy, and the set itself keeps its order.
void WriteRanks(ResultSink& sink, int page, const std::vector<RankEntry>& set, int column) {
    for (const RankedEntry& e : AssignRanks(set))
        sink.SetCellText(page, e.row + 1, column, Number(e.rank));
}

}  // namespace

CString PercentText(int count, int total) {
    CString text;
    // 3 of 8 gives "37.50%". A total of 0, as for a paper type without sheets, gives "0.00%"
    // instead of a division by zero.
    const float share = total > 0 ? static_cast<float>(count) / static_cast<float>(total) * 100.0f : 0.0f;
    text.Format("%.2f%%", static_cast<double>(share));
    return text;
}

// Builds one page with a row per student and three columns per chosen subject: score, class rank,
// overall rank. Everything is read into memory first; then the students are scored in table order,
// and the ranks are filled in last.
RunReport TotalScoreRun(const RunInput& input, ResultSink& sink) {
    RunReport report;
    ReportMissing(input, sink);
    CMySQLOperation op = input.task;
    if (!OpenExamDatabase(op, input.db, sink))
        return report;
    ConnectionGuard guard(op);

    const size_t n = input.subjects.size();
    // `keys`, `sheets`, `ranks` and `withoutKey` share the index of input.subjects. A subject that
    // was not found keeps empty entries, so its three columns still exist and the column
    // arithmetic holds.
    std::vector<SubjectKey> keys(n);
    // Per subject: admission number -> the first sheet of that student.
    std::vector<std::unordered_map<std::string, Sheet>> sheets(n);
    for (size_t k = 0; k < n; ++k) {
        const ChosenSubject& subject = input.subjects[k];
        if (!subject.found)
            continue;
        // Reads through a connection of its own, so `op` stays free for the sheets. If the key
        // cannot be read it stays empty, and the subject's sheets score 0.0.
        LoadSubjectKey(input.task, input.db, subject.otherName, subject.typeOtherName, keys[k]);
        // emplace does not overwrite, so with two sheets for one admission number the one with the
        // lower id is scored.
        for (Sheet& sheet : ReadSheets(op, subject))
            sheets[k].emplace(sheet.admission.str(), std::move(sheet));
        if (input.Stopped())
            return report;
    }
    const std::vector<Student> students = ReadStudents(op);

    std::vector<CString> headers;
    for (const ChosenSubject& subject : input.subjects) {
        headers.push_back(subject.name);
        headers.push_back(Text(281));
        headers.push_back(Text(282));
    }
    const int page = sink.OpenPage(kPageTotal, Text(61407), headers);
    if (page < 0)
        return report;
    ++report.pages;

    const int total = static_cast<int>(students.size());
    sink.SetProgressRange(0, total);
    sink.SetProgressPos(0);
    // One set per subject plus a last one, index n, for the sum over all subjects.
    std::vector<RankingSets> ranks(n + 1);
    std::vector<int> withoutKey(n, 0);
    for (int i = 0; i < total; ++i) {
        if (input.Stopped())
            return report;
        const Student& student = students[static_cast<size_t>(i)];
        const CString classKey = ClassKey(student.school, student.className);
        std::vector<CString> cells{Number(i + 1), student.name, student.admission, student.className};
        cells.reserve(4 + 3 * n + 1);
        float sum = 0.0f;
        for (size_t k = 0; k < n; ++k) {
            const auto found = sheets[k].find(student.admission.str());
            if (found == sheets[k].end()) {
                // No sheet for this subject: the score shows as 0.0, but no ranking entry is
                // added, so both rank cells stay blank and the other students' ranks are not
                // affected.
                cells.insert(cells.end(), {"0.0", " ", " "});
                continue;
            }
            float score = 0.0f;
            // A sheet whose paper type has no key keeps 0.0 and is still ranked. It is counted for
            // the operator only when the subject has some key, since an empty key says nothing
            // about the paper type.
            if (const PaperKey* key = keys[k].ForPaper(found->second.paper))
                score = ScoreAnswerString(*key, found->second.answers);
            else if (!keys[k].Empty())
                ++withoutKey[k];
            cells.insert(cells.end(), {FormatScore(score), " ", " "});
            // Added in double and rounded back to single precision at each step, the same way
            // ScoreAnswerString adds marks.
            sum = static_cast<float>(static_cast<double>(sum) + score);
            ranks[k].Add(classKey, score, i);
        }
        // Each student enters the sum ranking, even one without any sheet, whose sum is 0.
        ranks[n].Add(classKey, sum, i);
        cells.push_back(FormatScore(sum));
        sink.AddRow(page, std::move(cells));
        sink.SetProgressPos(i + 1);
    }
    for (size_t k = 0; k < n; ++k)
        ReportWithoutKey(input.subjects[k], withoutKey[k], sink);
    // Scores stand at column 4 + 3k, class ranks at 5 + 3k and overall ranks at 6 + 3k. With two
    // subjects, k = 2 is the sum: score in column 10, ranks in 11 and 12.
    for (size_t k = 0; k <= n; ++k)
        WriteRanks(sink, page, ranks[k].all, static_cast<int>(6 + 3 * k));
    for (size_t k = 0; k <= n; ++k) {
        for (const auto& set : ranks[k].classes)
            WriteRanks(sink, page, set, static_cast<int>(5 + 3 * k));
    }
    report.finished = !input.Stopped();
    return report;
}

// Builds one page per found subject with a row per sheet, not per student: a student with two
// sheets gets two rows, and both are ranked. Keys and sheets of all subjects are read before the
// first page, because the progress range needs the total number of sheets.
RunReport SubjectScoreRun(const RunInput& input, ResultSink& sink) {
    RunReport report;
    ReportMissing(input, sink);
    CMySQLOperation op = input.task;
    if (!OpenExamDatabase(op, input.db, sink)) {
        return report;
    }
    ConnectionGuard guard(op);

    const size_t n = input.subjects.size();
    std::vector<SubjectKey> keys(n);
    std::vector<std::vector<Sheet>> sheets(n);
    int count = 0;
    for (size_t k = 0; k < n; ++k) {
        if (!input.subjects[k].found)
            continue;
        LoadSubjectKey(input.task, input.db, input.subjects[k].otherName, input.subjects[k].typeOtherName,
                       keys[k]);
        sheets[k] = ReadSheets(op, input.subjects[k]);
        count += static_cast<int>(sheets[k].size());
    }
    sink.SetProgressRange(0, count);
    sink.SetProgressPos(0);

    // Students by admission number, for naming the sheets. The first student with a number is
    // kept.
    std::unordered_map<std::string, Student> students;
    for (Student& s : ReadStudents(op))
        students.emplace(s.admission.str(), std::move(s));

    int position = 0;
    for (size_t k = 0; k < n; ++k) {
        const ChosenSubject& subject = input.subjects[k];
        if (!subject.found)
            continue;
        if (input.Stopped())
            return report;
        // The question columns follow the key: each paper type's own
        // question numbers, the first paper's in its order, then the numbers
        // only later papers have. A sheet's marks go under its own paper's
        // numbers (a number a paper holds twice keeps its occurrences apart).
        std::vector<CString> headers;
        // For each paper, entry j is the page column of its question j. The map is keyed by the
        // paper's address, so keys[k].papers must not change while the page is being filled.
        std::map<const PaperKey*, std::vector<size_t>> columnsOf;
        for (const PaperKey& paper : keys[k].papers) {
            std::map<std::string, int> seen;
            std::vector<size_t>& columns = columnsOf[&paper];
            for (const auto& question : paper.questions) {
                const CString name = question->GetName();
                int occurrence = seen[name.str()]++;
                size_t column = headers.size();
                for (size_t c = 0; c < headers.size(); ++c) {
                    // The count drops only on a matching name, so the nth repeat finds the nth
                    // column of that name. Paper A with 1, 2, 2 makes columns 0, 1, 2; paper B
                    // with 2, 1, 3 then maps to 1, 0 and a new column 3.
                    if (headers[c] == name && occurrence-- == 0) {
                        column = c;
                        break;
                    }
                }
                if (column == headers.size())
                    headers.push_back(name);
                columns.push_back(column);
            }
        }
        // Added after the question columns so that the indexes in `columnsOf` stay valid.
        headers.insert(headers.end(), subject.digitRegionNames.begin(), subject.digitRegionNames.end());
        const int page = OpenSubjectPage(sink, kPageSubject, subject.name, 61408, headers, report);
        if (page < 0)
            return report;

        RankingSets ranks;
        int withoutKey = 0;
        const auto& list = sheets[k];
        for (size_t i = 0; i < list.size(); ++i) {
            if (input.Stopped())
                return report;
            const Sheet& sheet = list[i];
            // A sheet whose admission number is not in the student table shows that number as its
            // name. Such sheets share the class key "NULL_NULL" and are ranked together as one
            // class.
            Student student{sheet.admission, sheet.admission, "NULL", "NULL"};
            if (const auto found = students.find(sheet.admission.str()); found != students.end())
                student = found->second;
            std::vector<CString> cells{Number(static_cast<int>(i) + 1), student.name, sheet.admission,
                                       student.className};
            std::vector<CString> marks;
            float score = 0.0f;
            const PaperKey* key = keys[k].ForPaper(sheet.paper);
            if (key)
                score = ScoreAnswerString(*key, sheet.answers, &marks);
            else if (!keys[k].Empty())
                ++withoutKey;
            // Every header column gets its cell; a missing answer is blank.
            std::vector<CString> row(headers.size());
            if (key) {
                const std::vector<size_t>& columns = columnsOf[key];
                // Marks come in question order, so mark j belongs in columns[j]. A short answer
                // string leaves the remaining cells empty.
                for (size_t j = 0; j < marks.size() && j < columns.size(); ++j)
                    row[columns[j]] = marks[j];
            }
            cells.insert(cells.end(), row.begin(), row.end());
            cells.push_back(FormatScore(score));
            // `i` is the sheet's index in the list and also its row on the page, because each
            // sheet adds exactly one row.
            ranks.Add(ClassKey(student.school, student.className), score, static_cast<int>(i));
            sink.AddRow(page, std::move(cells));
            sink.SetProgressPos(++position);
        }
        ReportWithoutKey(subject, withoutKey, sink);
        // Four leading cells and the headers put the score at headers + 4, the class rank at + 5
        // and the overall rank at + 6. With 20 headers these are columns 24, 25 and 26.
        const int lastColumn = static_cast<int>(headers.size()) + 6;
        WriteRanks(sink, page, ranks.all, lastColumn);
        for (const auto& set : ranks.classes)
            WriteRanks(sink, page, set, lastColumn - 1);
    }
    report.finished = !input.Stopped();
    return report;
}

namespace {

// One question's tally over the sheets of its paper type.
struct QuestionTally {
    CString name;   // the question number as the key stores it
    CString shown;  // on the page
    int sheets = 0;   // N: the sheets of the paper type
    int correct = 0;  // sheets whose answer earns the full mark
    std::map<std::string, int> counts;
};

// Replaces the subject's percent rows in one transaction.
bool StoreRates(CMySQLOperation& open, const ChosenSubject& subject,
                const std::vector<std::vector<CString>>& rows) {
    // Set before the statements below are built, as they are made from `open`.
    open.m_course_percent_info = SubjectTable(subject.otherName, subject.typeOtherName, "percent_info");
    // Must come before the transaction starts: in MySQL, CREATE TABLE commits whatever is open.
    if (!RunStatement(open, open.create_table(kTablePercent)))
        return false;
    if (!RunStatement(open, "START TRANSACTION"))
        return false;
    bool ok = RunStatement(open, open.operate_table({}, kTablePercent, kOpDeleteAll));
    // Stops at the first insert that fails; the rollback below then undoes the delete and the
    // earlier inserts together.
    for (size_t i = 0; ok && i < rows.size(); ++i)
        ok = RunStatement(open, open.operate_table(rows[i], kTablePercent, kOpInsert));
    if (ok && RunStatement(open, "COMMIT"))
        return true;
    RunStatement(open, "ROLLBACK");
    return false;
}

}  // namespace

// Tallies, for each question, how often each answer was given and how often it was right. The
// tally comes before the page is opened because the answers found become its columns. Each subject
// is handled completely, storing included, before the next one, so a stop keeps the subjects
// already stored.
RunReport CorrectRateRun(const RunInput& input, ResultSink& sink) {
    RunReport report;
    ReportMissing(input, sink);
    CMySQLOperation op = input.task;
    if (!OpenExamDatabase(op, input.db, sink))
        return report;
    ConnectionGuard guard(op);

    for (const ChosenSubject& subject : input.subjects) {
        if (!subject.found)
            continue;
        if (input.Stopped())
            return report;
        SubjectKey key;
        LoadSubjectKey(input.task, input.db, subject.otherName, subject.typeOtherName, key);
        const std::vector<Sheet> sheets = ReadSheets(op, subject);

        // Each paper's questions are tallied over the sheets of that paper.
        std::vector<QuestionTally> tallies;
        int withoutKey = 0;
        const bool severalPapers = key.papers.size() > 1;
        // Holds pointers into `key.papers` and `sheets`, neither of which changes while the
        // subject is processed.
        std::map<const PaperKey*, std::vector<const Sheet*>> byPaper;
        for (const Sheet& sheet : sheets) {
            if (const PaperKey* paper = key.ForPaper(sheet.paper))
                byPaper[paper].push_back(&sheet);
            else if (!key.Empty())
                ++withoutKey;
        }
        for (const PaperKey& paper : key.papers) {
            // A paper type without sheets gets an empty list here, so its questions still appear,
            // with N = 0 and shares of 0.00%.
            const auto& own = byPaper[&paper];
            std::vector<std::vector<CString>> answers;
            // The answer strings are split once per sheet, not again for each question.
            answers.reserve(own.size());
            for (const Sheet* sheet : own)
                answers.push_back(SplitAnswers(sheet->answers));
            for (size_t j = 0; j < paper.questions.size(); ++j) {
                const CQuestion& question = *paper.questions[j];
                QuestionTally tally;
                // Stored as the key holds it; the page tells paper types apart.
                tally.name = question.GetName();
                tally.shown = severalPapers ? tally.name + "(" + paper.type + ")" : tally.name;
                tally.sheets = static_cast<int>(own.size());
                for (const auto& sheetAnswers : answers) {
                    // A sheet short of answers counts in N and gives nothing here.
                    if (j >= sheetAnswers.size())
                        continue;
                    const CString& answer = sheetAnswers[j];
                    // The answer text is counted as it stands, right or wrong. Sheets short of
                    // answers are in N but in no count, so the shares of a question can add up to
                    // less than 100%.
                    ++tally.counts[answer.str()];
                    if (question.GetIsRigthAnswer(answer))
                        ++tally.correct;
                }
                tallies.push_back(std::move(tally));
            }
            if (input.Stopped())
                return report;
        }
        ReportWithoutKey(subject, withoutKey, sink);

        std::vector<CString> columns;
        {
            // The map removes duplicates and sorts the answers, giving all questions of the
            // subject the same columns in the same order.
            std::map<std::string, int> all;
            for (const QuestionTally& t : tallies)
                for (const auto& [answer, c] : t.counts)
                    all.emplace(answer, 0);
            for (const auto& [answer, c] : all)
                columns.push_back(CString(answer));
        }
        const int page = OpenSubjectPage(sink, kPageRate, subject.name, 61411, columns, report);
        if (page < 0)
            return report;

        // The answers joined with "_", such as "A_B_C". `shares` is joined in the same column
        // order, for example "50.00%_25.00%_0.00%", so piece i of one belongs to piece i of the
        // other.
        CString joinedColumns;
        for (size_t c = 0; c < columns.size(); ++c)
            joinedColumns += (c ? "_" : "") + columns[c];
        std::vector<std::vector<CString>> stored;
        for (const QuestionTally& t : tallies) {
            if (input.Stopped())
                return report;
            std::vector<CString> cells{t.shown};
            CString shares;
            for (size_t c = 0; c < columns.size(); ++c) {
                // An answer nobody gave to this question still gets a 0.00% cell, which keeps the
                // row in line with the headers.
                const auto found = t.counts.find(columns[c].str());
                const CString share = PercentText(found == t.counts.end() ? 0 : found->second, t.sheets);
                cells.push_back(share);
                shares += (c ? "_" : "") + share;
            }
            const CString rate = PercentText(t.correct, t.sheets);
            cells.push_back(rate);
            // The insert takes the answer columns first, then the question.
            stored.push_back({joinedColumns, t.name, shares, rate});
            sink.AddRow(page, std::move(cells));
        }
        // A failed store does not end the run: the page stays, the report is flagged, and the next
        // subject follows.
        if (!StoreRates(op, subject, stored)) {
            report.storeFailed = true;
            sink.ShowMessage(Formatted(kMsgRatesNotStored, subject.name));
        }
    }
    report.finished = !input.Stopped();
    return report;
}

// Exports a subject page as a lottery list, one workbook row per page row, with the sheet's image
// path looked up in the database. The workbook is saved only after the last row, so a stop on the
// way writes no file.
bool LotteryExportRun(const RunInput& input, const PageSnapshot& page, const CString& folder,
                      ResultSink& sink) {
    const ChosenSubject* subject = nullptr;
    // The page carries no subject id, so the first found subject whose name occurs in the caption
    // is taken.
    for (const ChosenSubject& s : input.subjects) {
        if (s.found && !s.name.IsEmpty() && page.caption.Find(s.name) >= 0) {
            subject = &s;
            break;
        }
    }
    if (!subject) {
        sink.ShowMessage(Text(kMsgCaptionNoSubject));
        return false;
    }
    if (folder.IsEmpty())
        return false;
    CMySQLOperation op = input.task;
    if (!OpenExamDatabase(op, input.db, sink))
        return false;
    ConnectionGuard guard(op);

    const int rows = static_cast<int>(page.cells.size());
    const int columns = rows > 0 ? static_cast<int>(page.cells[0].size()) : 0;
    // The header row is not counted; an empty page gives a range of 0 instead of -1.
    sink.SetProgressRange(0, std::max(0, rows - 1));
    sink.SetProgressPos(0);
    COptExcel excel;
    if (!excel.InitExcel())
        return false;
    excel.NewExcelBook();
    const char* kHeaders[] = {"序号", "姓名", "身份证号", "得分", "图片路径", "地区"};
    for (int c = 0; c < 6; ++c)
        excel.SetCellValue(1, c + 1, kHeaders[c], 0);
    const CString table = SubjectTable(subject->otherName, subject->typeOtherName, "result_info");
    // Returns an empty text for a column outside the row, including a negative one when the page
    // has fewer than three columns.
    auto cell = [&](int r, int c) {
        const auto& row = page.cells[static_cast<size_t>(r)];
        return c >= 0 && c < static_cast<int>(row.size()) ? row[static_cast<size_t>(c)] : CString();
    };
    for (int r = 1; r < rows; ++r) {
        if (input.Stopped())
            return false;
        const CString admission = cell(r, 2);
        // The score is third from the end, before the two rank columns. On a page with 20 headers
        // there are 27 columns, and the score is in column 24.
        const CString score = cell(r, columns - 3);
        FieldRows paths;
        SelectColumns(op, table, {op.m_image_path},
                      karvelo_sql::QuoteIdentifier(op.m_stu_admission) + "=" +
                          karvelo_sql::QuoteValue(op.m_mysql, admission),
                      paths);
        // Rows come in id order, so the sheet with the lowest id supplies the path. No match or a
        // failed query leaves the cell empty.
        const CString imagePath = paths.empty() ? CString() : paths.front()[0];
        const int length = admission.GetLength();
        // The last 18 characters are the identity number and anything before them is the region. A
        // text of 21 characters splits into 3 and 18; one of 18 or fewer has no region.
        const CString identity = length > 18 ? admission.Right(18) : admission;
        const CString region = length > 18 ? admission.Left(length - 18) : CString();
        // Workbook rows count from 1 and row 1 holds the headers, so page row 1 goes to workbook
        // row 2.
        excel.SetCellValue(r + 1, 1, Number(r), 0);
        excel.SetCellValue(r + 1, 2, cell(r, 1), 0);
        excel.SetCellValue(r + 1, 3, identity, 0);
        excel.SetCellValue(r + 1, 4, score, 0);
        excel.SetCellValue(r + 1, 5, imagePath, 0);
        excel.SetCellValue(r + 1, 6, region, 0);
        sink.SetProgressPos(r);
    }
    CString path = folder;
    if (!path.IsEmpty() && path.GetAt(path.GetLength() - 1) != '/')
        path += "/";
    path += subject->otherName + "_" + subject->typeOtherName + "_lottery_info.xls";
    if (!excel.SaveAsExcel(path)) {
        sink.ShowMessage(Formatted(kMsgSaveFailed, path));
        return false;
    }
    sink.ShowMessage(Text(kMsgDone));
    return true;
}

}  // namespace results
