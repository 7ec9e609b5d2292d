/*
 * Lists arrangements and selections of integers by appending to the caller's vector, which is not
 * cleared first, and resets the cut-item record.
 */
#include "ui/shell/services/Combinatorics.h"

#include <algorithm>

void EnumeratePermutations(std::vector<std::vector<int>>& out, std::vector<int> seed) {
    out.push_back(seed);
    // Only later arrangements follow, so {2,1,3} gives four and not six; a sorted seed gives them
    // all.
    while (std::next_permutation(seed.begin(), seed.end()))
        out.push_back(seed);
}

void EnumeratePermutations(std::vector<int> seed, std::vector<std::vector<int>>& out) {
    EnumeratePermutations(out, std::move(seed));
}

void EnumerateCombinations(std::vector<std::vector<int>>& out, int k, const std::vector<int>& items) {
    const int n = static_cast<int>(items.size());
    if (k < 1 || k > n)
        return;
    if (k == 1) {
        for (int item : items)
            out.push_back({item});
        return;
    }
    // Stopping at n - k leaves enough items for the rest: {1,2,3} with k = 2 gives {1,2}, {1,3},
    // {2,3}.
    for (int i = 0; i <= n - k; ++i) {
        std::vector<std::vector<int>> rest;
        EnumerateCombinations(rest, k - 1, std::vector<int>(items.begin() + i + 1, items.end()));
        for (std::vector<int>& r : rest) {
            r.insert(r.begin(), items[i]);
            out.push_back(std::move(r));
        }
    }
}

CutItemRecord& InitCutItemRecord(CutItemRecord& record) {
    record.value0 = 0;
    record.value1 = 1;
    record.value2 = 1;
    record.list0.clear();
    record.list1.clear();
    return record;
}
