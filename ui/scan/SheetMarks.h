// Decisions read from the marks of a recognised sheet: the paper type in the
// A/B regions and the questions a student chose in each elective region,
// with the lookups that place the answers of elective questions. No state;
// callable from any thread (each call on its own result and template).
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "logic/KarveloLogic.h"

class CCourse;
class CElement;
class CTemplate;

// Sheet status bit raised by every correction of an elective reading.
constexpr int kStatusElectiveBorderline = 0x10;

struct ElectiveChoice {
    int value = 0;                 // chosen positions as a decimal number, 1-based (1 and 3 give 13)
    int count = 0;                 // questions the student must answer
    int valid = 1;                 // 0 when the reading needed a correction
    std::vector<int> digits;       // decimal digits of value, in order
    std::vector<int> itemNumbers;  // question numbers the region and its continuations offer
};

// Empties `regions` (a list of borrowed region pointers) and appends each
// template's first A/B region with its answer 0 set to the letter read from
// the loaded sheet, or "-1". Always 0.
int ReadAbType(CElement* regions, CTempletDataset* dataset, CCourse* course);

// Reads every elective region of the template. A null result or template
// leaves `out` as it was; otherwise `out` is refilled and `status` gets bit
// 0x10 for each correction.
void ReadElectiveChoices(int& status, const CSheetResult* result, CTemplate* tmpl,
                         std::vector<ElectiveChoice>& out);

// The position (1-based) chosen for the question itemNos names, or the
// chosen digit at answerIndex; 0 for none. choiceIndex receives the choice's
// index when the result is not 0.
int FindElectiveChoice(const std::vector<ElectiveChoice>& choices, int answerIndex, std::vector<int> itemNos,
                       int& choiceIndex);

// Writes the answers over the block of the chosen question in target (which
// the caller has already grown with "#" placeholders from baseSlot on).
// Returns the chosen position, 0 when nothing was placed.
int PlaceElectiveAnswers(int answerIndex, int baseSlot, const std::vector<ElectiveChoice>& choices,
                         std::vector<int> itemNos, const std::vector<CString>& answers,
                         std::vector<CString>& target);
