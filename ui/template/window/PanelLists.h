// What the region property panels offer, without widgets: question texts,
// option-label lists, the A/B tag entry, page-number values, the elective
// group's answer counts, default choices and block counts, score labels,
// and the splicing rules (which region a new one continues, which regions
// may still be continued, where its letters carry on). The panels call
// these; tests drive them headless.
#pragma once

#include <vector>

#include "afx/cstring.h"

class CLump;
class CTemplate;

namespace panel_lists {

constexpr int kQuestionCount = 400;

// "第" + n + "題" in the interface language.
CString QuestionText(int number);
// The texts for questions 1 to kQuestionCount.
std::vector<CString> QuestionTexts();
// "1" to "n".
std::vector<CString> Counting(int from, int to);

// Whether n option letters from `first` on stay within A..Z.
bool LettersFit(int options, char first);
// The option-label entries for n options from the first letter: the
// letters; for n up to 10 the numbers 1..n (ten gives ...,9,0) and 0..n-1;
// for n == 2 also "T,F" and "t,f" after the numbers 1,2. Empty when the
// letters would run past Z or n is below 1.
std::vector<CString> OptionLabelEntries(int options, char first);
// The position of `text` in the entries; appended when absent.
int ChooseOrAppend(std::vector<CString>& entries, const CString& text);
// The number of non-empty comma-separated labels.
int CountLabels(const CString& text);
// The labels before the count-th comma: a region's own labels.
CString OwnLabels(const CString& answerString, int count);
// The letter after the first character of the chain's last label (A-D
// gives E); 'A' for no region or no labels.
char NextFirstLetter(CLump* front);

// The A/B tag's one option-type entry: A,B,... for two or more options,
// the paper type's own letter for one.
CString ABTypeEntry(int options, int templateIndex);
// "0" to 2^bits - 1.
std::vector<CString> PageNumberValues(int bits);
// The integer value of a text; 0 when it is no number.
int NumberOrZero(const CString& text);
// The score labels "0,1,...,digits-1".
CString ScoreLabels(int digits);

// Elective group lists.
std::vector<CString> AnswerCountEntries(int total);
// Entry 0 "不切割", then every choice of `answers` numbers out of 1..total.
std::vector<CString> DefaultValueEntries(int total, int answers);
// The entry that spells the default value (0 when none does).
int DefaultValueEntry(const std::vector<CString>& entries, int defaultValue, int answers);
// The default value an entry stands for: its numbers as decimal digits (1,3
// gives 13; entry 0 gives 0). -1 when a number above 9 would have to be
// packed into a digit, which the stored form cannot hold.
int PackDefaultValue(const CString& entry, int answers);
// The default for an answer count: the digits 1..answers; -1 above 9.
int FirstChoiceDefault(int answers);
struct CBlockCounts {
    std::vector<CString> entries;
    int chosen = 0;
};
CBlockCounts BlockCountEntries(int answers, int total, int blockCount);

// Splicing.
// The last region of the chain that starts at `region`.
CLump* ChainEnd(CLump* region);
// The first region of one of the kinds whose start number is `start`,
// followed to the end of its chain; null when none.
CLump* RegionToContinue(CTemplate* tmpl, int start, std::vector<int> kinds);
// The regions of the kind that nothing continues yet, then the panel's
// front region when set.
std::vector<CLump*> FrontCandidates(CTemplate* tmpl, int kind, CLump* front);
// The elective tags whose chain does not yet cover its total (the chain's
// last region each), then the panel's front region when set.
std::vector<CLump*> ElectiveFrontCandidates(const std::vector<CLump*>& tags, CLump* front);
// The combo entry of the front region: 1 + the last candidate that is it,
// 0 ("無") when none.
int FrontEntry(const std::vector<CLump*>& candidates, CLump* front);

}  // namespace panel_lists
