// Permutations and combinations of indexes (page orders of the scanning
// screens, answer-count choices of elective regions), and the initial state
// of the scanning screens' cut-item record.
#pragma once

#include <vector>

// Appends the seed, then each next permutation in lexicographic order until
// none is left.
void EnumeratePermutations(std::vector<std::vector<int>>& out, std::vector<int> seed);
void EnumeratePermutations(std::vector<int> seed, std::vector<std::vector<int>>& out);

// Appends every k-element selection of the items, keeping their order, in
// lexicographic order of positions. k < 1 or k > items appends nothing.
void EnumerateCombinations(std::vector<std::vector<int>>& out, int k, const std::vector<int>& items);

// The cut-item record of the scanning screens: three ints, two lists.
struct CutItemRecord {
    int value0 = 0;
    int value1 = 1;
    int value2 = 1;
    std::vector<int> list0;
    std::vector<int> list1;
};
// Sets the ints to 0, 1 and 1 and empties both lists.
CutItemRecord& InitCutItemRecord(CutItemRecord& record);
