// Sheets put together from leaves (k-page pieces of paper that each carry
// the admission number and a page code) found anywhere in a folder: leaves
// are collected per admission number, and a candidate's complete sheet is
// sorted by code and put back at the front of the file queue to be read
// whole. The table is written as part rows at the end of a run.
#pragma once

#include <deque>
#include <map>
#include <vector>

#include "afx/cstring.h"

class CMySQLOperation;

struct AssembledSheet {
    CString admission;
    std::vector<int> leafCodes;      // in the order the leaves were added
    std::vector<CString> leafPaths;  // each leaf's pages joined by ";", index for index
};

class SheetAssembly {
public:
    // leafSize k (1 or 2) and sheetSize N (pages of a whole sheet).
    SheetAssembly(int leafSize, int sheetSize) : m_leafSize(leafSize), m_sheetSize(sheetSize) {}

    // Adds one leaf. When the candidate's leaves first make up a whole sheet
    // they are put, in code order, at the front of `queue` and true is
    // returned (the caller then counts one more turn).
    bool AddLeaf(const CString& admission, int code, const CString& leafPaths, std::deque<CString>& queue);

    // One "admission,codes,paths" text per entry, in admission order.
    std::vector<CString> PartRows() const;

    const std::map<CString, AssembledSheet>& Entries() const { return m_entries; }

private:
    int m_leafSize, m_sheetSize;
    std::map<CString, AssembledSheet> m_entries;
};

// The part row of one entry: codes joined by "_", leaf paths joined by "_"
// with "/" separators.
std::vector<CString> PartRowValues(const AssembledSheet& sheet);
CString PartRowText(const AssembledSheet& sheet);

// Writes one part row per entry into `table` (created when missing) on the
// open connection. Returns the number of rows the database refused; their
// admission numbers go to `refused`.
int WritePartRows(CMySQLOperation& db, const SheetAssembly& assembly, const CString& table,
                  std::vector<CString>* refused = nullptr);

// The batch's leaves put in the order of the template's page codes. False,
// with `ordered` empty, when a template code was not read or a code was read
// twice: such a sheet cannot be put in order and must not be put back.
bool ReorderByPageCodes(const std::vector<CString>& batch, const std::vector<int>& codesRead,
                        const std::vector<int>& templateCodes, int leafSize, std::vector<CString>& ordered);
