// The answer key of one subject without windows: the key rows generated
// from the subject's templates, the answer combinations of a grid row, the
// full-mark helpers, the key_info table and the key workbooks.
#pragma once

#include <functional>
#include <vector>

#include "afx/cstring.h"
#include "database/MySQLOperation.h"

class CCourse;
class CExamination;

// Message ids of the answer-key screens.
enum : int {
    kMsgKeyKindSingle = 148,
    kMsgKeyKindMultiple = 149,
    kMsgKeyWorkbookOpenFailed = 181,
    kMsgKeyDone = 183,
    kMsgKeyNotWorkbook = 185,
    kMsgKeyPartialButton = 200,
    kMsgKeyType = 61220,
    kMsgKeyEnterObjectiveFull = 61244,
    kMsgKeyFullMark = 61245,
    kMsgKeyPaper = 61246,
    kMsgKeyAskSave = 61247,
    kMsgKeyNoTemplates = 61248,
    kMsgKeyNoSubjects = 61249,
    kMsgKeyAllTemplates = 61250,
    kMsgKeyPartMark = 61251,
    kMsgKeyNumber = 61252,
    kMsgKeyPaperType = 61253,
    kMsgKeyQuestionKind = 61254,
    kMsgKeyPathEmpty = 61255,
    kMsgKeyFileMissing = 61256,
    kMsgKeyAnswer = 61257,
    kMsgKeyBadRange = 61258,
    kMsgKeyExportFailed = 61261,
    kMsgKeyOverwrite = 61262,
    // Messages of our own.
    kMsgKeyNoLongerFits = 38200,
    kMsgKeySaveFailed = 38201,
    kMsgKeyWorkbookWriteFailed = 38202,
    kMsgKeyScoreNotNumber = 38228,
    kMsgKeyImportRefused = 38230,  // "%d" rows refused, then "%s" their lines
    kMsgKeyRowRefused = 38231,     // row "%d" (paper "%s", question "%s"): "%s"
    kMsgKeyBadFullMark = 38232,
    kMsgKeyBadAnswer = 38233,
    kMsgKeyBadPartMark = 38234,
};

// The largest mark a question may carry.
constexpr double kMaxMark = 1000.0;
// How many refused rows an import names.
constexpr int kRefusedRowsListed = 20;

// One row of the key: one question of one paper type.
struct CAnswerKeyRow {
    CString number;      // "%02d"
    CString paperType;   // "A", "B", ...
    CString kind;        // kind text in the running language ("%sS%d" for electives)
    CString storedKind;  // the same in the 1028 texts, as key_info holds it
    int optionCount = 0;
    CString answer;  // "", "*" or the answer groups joined by ","
    CString fullMark;
    CString partMark = "0";
    std::vector<CString> labels;
};

// Every combination of the letters that keeps their order, longest first,
// each length in lexicographic order of positions, joined by ","
// ("ABC" -> "ABC,AB,AC,BC,A,B,C"); "" for no letters.
CString AnswerCombinations(const CString& letters);

// The first ","-group of an answer.
CString FirstAnswerGroup(const CString& answer);

// The answer as key_info and key.xls hold it: whole when the part mark
// holds ",", else its first group.
CString StoredAnswer(const CString& answer, const CString& partMark);

// True when the kind text (before its "S" part) is the multiple-choice text.
bool IsMultipleChoiceKind(const CString& kind);

// key_info table name of a subject: "other_typeother_key_info".
CString KeyTableName(const CCourse& course);

// "cut/exam/exam_pic/exam/subject_type/object/key.xls".
CString KeyWorkbookPath(const CExamination& exam, const CCourse& course);

class CAnswerKey {
public:
    // Builds the rows from the subject's loaded templates; the widest option
    // count and its labels and the question count follow.
    void BuildKeyRows(CCourse* course);

    std::vector<CAnswerKeyRow>& Rows() { return m_rows; }
    const std::vector<CAnswerKeyRow>& Rows() const { return m_rows; }
    int TemplateCount() const { return m_templateCount; }
    int WidestOptionCount() const { return m_widest; }
    const std::vector<CString>& WidestLabels() const { return m_widestLabels; }
    int QuestionCount() const { return m_questionCount; }

    // The record indices shown for a template choice (templateCount = all),
    // in row order: grid row r shows record ShownRows()[r - 1].
    std::vector<int> ShownRows(int templateChoice) const;

    // Fills the rows from stored key_info rows ("ab_qus_no_answer_full_part",
    // fields after the id joined by "_"), by position. Returns true when a
    // stored row's paper type or number differs from its row.
    bool ApplyStoredRows(const std::vector<CString>& stored);
    // The six values of each row as key_info stores them.
    std::vector<std::vector<CString>> StoredValues() const;

    // Full marks of a question range: 0 done, kMsgKeyBadRange refused.
    // start/end 0/-1 mean every row; otherwise start moves to end + 1.
    int SubmitFullMark(int& start, int end, const CString& fullMark);
    // The full-mark check text; kMsgKeyEnterObjectiveFull in `message` when
    // the objective full mark is empty.
    CString FullMarkCheckText(const CString& objectiveFull, int& message) const;

    // Answers of one paper type from a read key sheet, in row order, as far
    // as there are answers.
    void ApplySheetAnswers(int templateIndex, const std::vector<CString>& answers);

private:
    std::vector<CAnswerKeyRow> m_rows;
    int m_templateCount = 0;
    int m_widest = 0;
    std::vector<CString> m_widestLabels;
    int m_questionCount = 0;
};

// key_info of a subject. Read: 1 with the rows, 0 when the server could not
// be asked. Save replaces every row in one transaction: 0 (old key kept
// whole) on any failure.
int ReadKeyRows(CMySQLOperation op, const CString& db, const CString& table, std::vector<CString>& stored);
int SaveKeyRows(CMySQLOperation op, const CString& db, const CString& table,
                const std::vector<std::vector<CString>>& values);

// key.xls: written to a temporary file beside it and renamed; missing
// folders are made. False (no file left behind, an old one removed) on failure.
bool WriteKeyWorkbook(const CAnswerKey& key, const CString& path);
// key_temp.xls in a folder. 0 on success; kMsgKeyExportFailed when the file
// exists and confirm() says no, or when it cannot be written.
int WriteKeyTemplate(const CAnswerKey& key, const CString& folder, const std::function<bool()>& confirm);
// Reads answers, full and part marks by position from a workbook. 0 on
// success (rows changed or not); else the message id of the first failed
// check. `changed` says whether any row was touched. A row whose values
// KeyRowProblem refuses leaves the key unchanged: kMsgKeyImportRefused,
// with `problem` naming every refused row (workbook row, paper type,
// question) and why.
int ImportKeyWorkbook(CAnswerKey& key, const CString& path, bool* changed = nullptr,
                      CString* problem = nullptr);

// Partial scores of one multiple-choice question.
struct CPartialScores {
    std::vector<CString> groups;  // the answer split on ",", empty pieces skipped
    std::vector<CString> scores;  // what the score column shows, by position
};
CPartialScores OpenPartialScores(const CString& answer, const CString& partMark, const CString& fullMark);
// The part mark from the score column ("0" for empty cells), joined by ",".
CString JoinPartialScores(const std::vector<CString>& cells);
// True when a score cell holds a usable mark (or nothing): a plain decimal
// from 0 to kMaxMark, without sign or exponent.
bool IsScoreText(const CString& text);
// Why a row's answer, full mark or part mark cannot be kept (the text to
// show), or empty: the full mark must pass IsScoreText; the answer is empty,
// "*" or ","-groups of the row's own option letters, each letter once; the
// part marks pass IsScoreText and are no more than the answer groups.
CString KeyRowProblem(const CAnswerKeyRow& row);
