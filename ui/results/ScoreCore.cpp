/*
 * Turns answer keys and answer strings into scores, and scores into ranks. BuildSubjectKey groups
 * key rows by paper type, ForPaper picks the group for a sheet, and ScoreAnswerString adds up the
 * marks its questions give. RankingSets collects the scores as entries that carry a row index, and
 * AssignRanks returns ranks with the same index, so a caller can write each rank back to its row.
 */
#include "ui/results/ScoreCore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "element/Course.h"
#include "element/Element.h"
#include "element/TextRules.h"
#include "ui/results/ResultSql.h"

namespace results {

CCourse* FindChosenSubject(CElement* exam, const CString& name) {
    if (!exam)
        return nullptr;
    for (int i = 0; i < exam->size(); ++i) {
        // Exam items that are not subjects give null here and are passed over.
        auto* course = dynamic_cast<CCourse*>(exam->item(i));
        if (course && course->GetName() == name && course->GetIsHaveTemplate() == 1)
            return course;
    }
    return nullptr;
}

const PaperKey* SubjectKey::ForPaper(const CString& paperType) const {
    // With a single key the sheet's type is not compared, so a sheet with a blank or different
    // type is still scored.
    if (papers.size() == 1)
        return &papers.front();
    for (const PaperKey& paper : papers) {
        if (paper.type == paperType)
            return &paper;
    }
    return nullptr;
}

void BuildSubjectKey(const std::vector<std::vector<CString>>& rows, SubjectKey& key) {
    key.papers.clear();
    for (const auto& fields : rows) {
        auto field = [&](size_t i) { return i < fields.size() ? fields[i] : CString(); };
        const CString type = field(0);
        auto paper = std::find_if(key.papers.begin(), key.papers.end(),
                                  [&](const PaperKey& p) { return p.type == type; });
        if (paper == key.papers.end()) {
            key.papers.push_back(PaperKey{type, {}});
            // push_back may move the vector's storage, so the iterator is taken again.
            paper = key.papers.end() - 1;
        }
        std::unique_ptr<CQuestion> question(CQuestion::New(field(2)));
        question->SetAnswer(field(3));
        question->SetFullMark(field(4));
        question->SetMark(field(5));
        paper->questions.push_back(std::move(question));
    }
}

bool LoadSubjectKey(const CMySQLOperation& task, const CString& db, const CString& otherName,
                    const CString& typeOtherName, SubjectKey& key) {
    key.papers.clear();
    CMySQLOperation op = task;
    op.m_key_info = SubjectTable(otherName, typeOtherName, "key_info");
    std::vector<std::vector<CString>> rows;
    if (!ReadKindRows(op, db, kTableKey, rows))
        return false;
    BuildSubjectKey(rows, key);
    return true;
}

double MarkValue(const CString& mark) {
    const char* text = mark.GetString();
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // "2.5x" gives 2.5 and "abc" gives 0. Infinity, NaN and overflowing text such as "1e999" also
    // give 0, so one bad mark cannot spoil a sum.
    if (end == text || !std::isfinite(value))
        return 0.0;
    return value;
}

std::vector<CString> SplitAnswers(const CString& answers) {
    return SplitFields(answers, "_");
}

float ScoreAnswerString(const PaperKey& key, const CString& answers, std::vector<CString>* marks) {
    float score = 0.0f;
    const std::vector<CString> pieces = SplitAnswers(answers);
    // The shorter list decides: two answers against three questions give two marks, and the third
    // question adds nothing.
    const size_t count = std::min(pieces.size(), key.questions.size());
    for (size_t j = 0; j < count; ++j) {
        const CString mark = key.questions[j]->GetMark(pieces[j]);
        score = static_cast<float>(static_cast<double>(score) + MarkValue(mark));
        if (marks)
            marks->push_back(mark);
    }
    return score;
}

std::vector<RankedEntry> AssignRanks(std::vector<RankEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const RankEntry& a, const RankEntry& b) {
        return a.score > b.score && std::fabs(a.score - b.score) > 0.0000001;
    });
    std::vector<RankedEntry> ranked;
    ranked.reserve(entries.size());
    float previous = -1.0f;
    int rank = 0;
    int ties = 1;
    for (const RankEntry& e : entries) {
        // For 90, 90, 85 the first score gets rank 0 + 1 = 1, the second raises `ties` to 2 and
        // keeps rank 1, and 85 gets rank 1 + 2 = 3.
        if (std::fabs(previous - e.score) < 0.0000001) {
            ++ties;
        } else {
            rank += ties;
            ties = 1;
            previous = e.score;
        }
        ranked.push_back({e.row, rank});
    }
    return ranked;
}

// `classKeys` and `classes` grow together, so a key's position is also the position of its
// entries. The entry goes into both the overall set and its class set.
void RankingSets::Add(const CString& classKey, float score, int row) {
    all.push_back({score, row});
    auto it = std::find(classKeys.begin(), classKeys.end(), classKey);
    if (it == classKeys.end()) {
        classKeys.push_back(classKey);
        classes.emplace_back();
        it = classKeys.end() - 1;
    }
    classes[static_cast<size_t>(it - classKeys.begin())].push_back({score, row});
}

CString ClassKey(const CString& school, const CString& className) {
    return school + "_" + className;
}

// For display only. Ranks use the unrounded score, so 80.26 and 80.34 both show as 80.3 yet rank
// apart.
CString FormatScore(float score) {
    CString text;
    text.Format("%0.1f", static_cast<double>(score));
    return text;
}

}  // namespace results
