/*
 * Walks the pages and regions of every template in a subject, fills in the fields that follow from
 * their position, and writes the subjective regions of one template as question and block
 * elements. PrepareTemplateLumps clears the subject's label list and hands each template to
 * PrepareTemplate, which numbers regions, turns stored next numbers into pointers and assigns
 * image numbers. WriteObjectXml then follows those pointers and reads the page numbers of the
 * linked regions, so the preparation has to come first, and again after the tree changes. Counters
 * live inside PrepareTemplate and start afresh for each template, while the label list belongs to
 * the subject.
 */
#include "ui/template/TemplatePrepare.h"

#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "element/Course.h"
#include "element/IdenParms.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/template/XmlFile.h"

namespace {

// Gives null for a null node and for a child that is no region, so it can wrap PageAt directly
// without a check in between.
CLump* LumpAt(CElement* node, int i) {
    return node ? dynamic_cast<CLump*>(node->item(i)) : nullptr;
}

CPage* PageAt(CTemplate* tmpl, int i) {
    return dynamic_cast<CPage*>(tmpl->item(i));
}

bool IsObjective(int kind) {
    return kind == kLumpSingleChoice || kind == kLumpMultipleChoice || kind == kLumpScoreDigits ||
           kind == kLumpEnumeratedScore || kind == kLumpDecimalScore;
}

// Links the region to the regions its stored next numbers name, page after
// page, until a region that already has a next region. A number outside the
// template ends the walk.
void LinkStoredChain(CTemplate* tmpl, CLump* region) {
    // Each round sets the next pointer of one more region, and the walk stops at a region that has
    // one. Stored numbers that form a ring therefore end the walk too: with A to B and B to A, it
    // links both and returns on meeting A again.
    CLump* current = region;
    while (current->GetNextLumpNo() != -1 && current->GetNextPageNo() != -1) {
        CLump* next = LumpAt(PageAt(tmpl, current->GetNextPageNo()), current->GetNextLumpNo());
        if (!next)
            return;
        next->SetFrontLump(current);
        current->SetNextLump(next);
        if (next->GetNextLump())
            return;
        current = next;
    }
}

// The image number of an earlier region of the same kind with the same
// elective item numbers: searched backwards from the region before (page,
// index), then through the earlier pages from their last region.
bool FindEarlierImageNumber(CTemplate* tmpl, int page, int index, const CLump* region, bool firstPartsOnly,
                            int& number) {
    // For a region at page 1, index 2, this looks at indexes 1 and 0 of page 1, then at page 0
    // from its last region down. The nearest match wins.
    for (int p = page; p >= 0; --p) {
        CPage* pg = PageAt(tmpl, p);
        if (!pg)
            continue;
        for (int j = (p == page ? index - 1 : pg->size() - 1); j >= 0; --j) {
            const CLump* other = LumpAt(pg, j);
            if (!other || other->GetType() != region->GetType())
                continue;
            if (firstPartsOnly && other->GetIsPuzzled() == 1)
                continue;
            // The lists must agree in order as well as content. Two empty lists are equal, so a
            // region without elective numbers matches the nearest earlier one of its kind without
            // any.
            if (other->GetSelectItemNos() == region->GetSelectItemNos()) {
                number = other->GetImageNumber();
                return true;
            }
        }
    }
    return false;
}

// Keeps the first `count` labels of "A,B,C,...".
void KeepFirstLabels(CLump* region) {
    const CString text = region->GetAnswerString();
    const int count = region->GetSelectionCount();
    if (count < 1)
        return;
    // With "A,B,C,D" and a count of 2, the second comma is at index 3 and Left(3) leaves "A,B". A
    // text with fewer commas than the count stays as it is.
    int found = 0;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] == ',' && ++found == count) {
            region->SetAnswerString(text.Left(i));
            return;
        }
}

void PrepareTemplate(CCourse* course, CTemplate* tmpl, int t, const CString& imageFormat) {
    tmpl->m_examIdPages.clear();
    tmpl->m_pageNumbers.clear();
    // The item counter runs on across pages, so a region's first item number is zero-based within
    // the template: after regions of 10 and 5 items the next one starts at 15.
    int itemCounter = 0, objectiveImages = 0, subjectiveImages = 0, lastExamIdPage = -1;
    std::map<int, CLump*> subjectiveByStart;
    for (int i = 0; i < tmpl->size(); ++i) {
        CPage* page = PageAt(tmpl, i);
        if (!page)
            continue;
        for (int j = 0; j < page->size(); ++j) {
            CLump* region = LumpAt(page, j);
            if (!region)
                continue;
            region->SetPageNo(i);
            region->SetLumpNo(j);
            region->SetFirstItemNo(itemCounter);
            itemCounter += region->GetItemsCount();
            if (!region->GetNextLump())
                LinkStoredChain(tmpl, region);
            const int kind = region->GetType();
            const std::vector<int> electives = region->GetSelectItemNos();
            const int electiveCount = static_cast<int>(electives.size());
            if (kind == kLumpExamIdQrCode || kind == kLumpExamIdBubbles || kind == kLumpExamIdBarcode) {
                // Several exam-ID regions on one page list that page once. The same variable makes
                // a page-number region be passed over when an exam-ID region came before it on its
                // page, so the order of regions matters here.
                if (i != lastExamIdPage) {
                    tmpl->m_examIdPages.push_back(i);
                    lastExamIdPage = i;
                }
            } else if (kind == kLumpPageNumber) {
                if (i != lastExamIdPage)
                    tmpl->m_pageNumbers.push_back(std::atoi(region->GetAnswerString()));
            } else if (kind >= kLumpAbsentTag && region->GetIsPuzzled() != 1) {
                // Only the first template numbers objective images and adds labels; the list is
                // shared by the subject, and further templates would add their questions to it
                // again.
                if (IsObjective(kind) && t == 0) {
                    const int items = region->GetItemsCount();
                    if (region->GetAnswerNo() == 0) {
                        ++objectiveImages;
                        region->SetImageNumber(objectiveImages);
                        // Reserves one number per item and elective. From a counter of 0, a region
                        // of 5 items gets number 1 and leaves the counter at 5, so the next gets
                        // 6; with 2 electives it would leave 10.
                        objectiveImages += (electiveCount ? electiveCount * items : items) - 1;
                    } else {
                        int number = 0;
                        // Regions with another answer number share the image number of the earlier
                        // region they match. Without a match the number they already had stays.
                        if (FindEarlierImageNumber(tmpl, i, j, region, false, number))
                            region->SetImageNumber(number);
                    }
                    CString label;
                    if (electiveCount == 0) {
                        // A start number of 21 with 3 items gives "21", "22" and "23".
                        for (int k = 0; k < items; ++k) {
                            label.Format("%d", region->GetStartNum() + k);
                            course->m_questionTitles.push_back(label);
                        }
                    } else if (region->GetAnswerNo() == 0) {
                        // Electives 22 and 23 with 2 items give "22_1", "22_2", "23_1" and "23_2".
                        // Only answer number 0 adds them, so the regions that share its images do
                        // not repeat the labels.
                        for (int s : electives)
                            for (int v = 1; v <= items; ++v) {
                                label.Format("%d_%d", s, v);
                                course->m_questionTitles.push_back(label);
                            }
                    }
                } else if (kind == kLumpSubjective) {
                    // Keyed by start number for the renumbering after the walk; a later region
                    // with the same start number takes the place of the earlier one.
                    subjectiveByStart[region->GetStartNum()] = region;
                    if (region->GetAnswerNo() == 0) {
                        ++subjectiveImages;
                        region->SetImageNumber(subjectiveImages);
                        if (electiveCount)
                            subjectiveImages += electiveCount - 1;
                    } else {
                        int number = 0;
                        if (FindEarlierImageNumber(tmpl, i, j, region, true, number))
                            region->SetImageNumber(number);
                    }
                    CString name;
                    name.Format("%d.%s", subjectiveImages, imageFormat.GetString());
                    region->SetCurImageName(name);
                }
                KeepFirstLabels(region);
            }
        }
    }
    // Renumbers the collected subjective regions by ascending start number, whatever their order
    // on the pages. If start 15 has 2 electives and start 20 has none, they get numbers 1 and 3.
    // The image names set during the walk are not touched.
    int number = 1;
    for (auto& [start, region] : subjectiveByStart) {
        region->SetImageNumber(number);
        const int electiveCount = region->GetSelectItemNosCount();
        number += electiveCount ? electiveCount : 1;
    }
}

}  // namespace

int PrepareTemplateLumps(CCourse* course) {
    if (!course)
        return 0;
    course->m_questionTitles.clear();
    CLogicGlobalPtr global;
    const CIdenParms* parms = global.GetGlobalPtr();
    const CString imageFormat = parms ? parms->image_save_as_format : CString("jpg");
    // Counts templates only, not other children of the subject, so number 0 is the first real
    // template.
    int t = 0;
    for (int k = 0; k < course->size(); ++k)
        if (auto* tmpl = dynamic_cast<CTemplate*>(course->item(k)))
            PrepareTemplate(course, tmpl, t++, imageFormat);
    return 1;
}

namespace {

void AddBlock(tinyxml2::XMLElement* question, int id, int page, const CRect& r) {
    tinyxml2::XMLElement* block = question->InsertNewChildElement("Block");
    block->SetAttribute("BlockID", id);
    block->SetAttribute("Page", page);
    block->SetAttribute("Left", r.left);
    block->SetAttribute("Top", r.top);
    block->SetAttribute("Width", r.Width());
    block->SetAttribute("Height", r.Height());
}

// The elective groups: the first elective tag region gives the numbers from
// its start to its end; every later one adds its start number to the last group.
std::vector<std::vector<int>> ElectiveGroups(CTemplate* tmpl) {
    // At most one group ever results. A first tag from 21 to 23 followed by a tag starting at 24
    // gives {21, 22, 23, 24}.
    std::vector<std::vector<int>> groups;
    for (int i = 0; i < tmpl->size(); ++i) {
        CPage* page = PageAt(tmpl, i);
        for (int j = 0; page && j < page->size(); ++j) {
            const CLump* r = LumpAt(page, j);
            if (!r || r->GetType() != kLumpElectiveTag)
                continue;
            if (groups.empty()) {
                groups.emplace_back();
                for (int n = r->GetStartNum(); n <= r->GetEndNum(); ++n)
                    groups.back().push_back(n);
            } else {
                groups.back().push_back(r->GetStartNum());
            }
        }
    }
    return groups;
}

// Without electives the value is j, which is 0 for the single question such a region makes. With
// several it is the one-based position in the region's own list. With one it is the one-based
// position in the elective group: 22 in {21, 22, 23} gives 2, and a number found in no group gives
// 0.
int ValueOf(const CLump* region, int j, const std::vector<std::vector<int>>& groups) {
    const int count = region->GetSelectItemNosCount();
    if (count == 0)
        return j;
    if (count > 1)
        return j + 1;
    const int number = region->GetSelectItemNo(0);
    for (const auto& group : groups)
        for (size_t k = 0; k < group.size(); ++k)
            if (group[k] == number)
                return static_cast<int>(k) + 1;
    return 0;
}

}  // namespace

CString ObjectXmlFileName(int templateIndex) {
    CString name;
    // The letter is 'A' plus the index, so 2 gives "objectC.xml"; the index must lie between 0 and
    // 25 to give a capital letter.
    name.Format("object%c.xml", 'A' + templateIndex);
    return name;
}

int WriteObjectXml(CCourse* course, CString file, int templateIndex, CTemplateMessages* messages) {
    if (!course || templateIndex < 0 || templateIndex >= course->size())
        return 0;
    auto* tmpl = dynamic_cast<CTemplate*>(course->item(templateIndex));
    if (!tmpl)
        return 0;
    try {
        tinyxml2::XMLDocument doc;
        AddGb2312Declaration(doc);
        tinyxml2::XMLElement* root = doc.NewElement("xmlRoot");
        doc.InsertEndChild(root);
        root->InsertNewChildElement("Paper")->SetAttribute("PageNum", tmpl->size());
        const auto groups = ElectiveGroups(tmpl);
        int questionNo = 1;
        for (int i = 0; i < tmpl->size(); ++i) {
            CPage* page = PageAt(tmpl, i);
            for (int j = 0; page && j < page->size(); ++j) {
                CLump* region = LumpAt(page, j);
                // A region marked as puzzled gets no question of its own; it can appear only as a
                // block, through the next links of another region.
                if (!region || region->GetType() != kLumpSubjective || region->GetIsPuzzled() == 1)
                    continue;
                // A region with 3 electives makes 3 questions with consecutive IDs and the same
                // blocks; one without electives still makes one.
                const int n = std::max(region->GetSelectItemNosCount(), 1);
                for (int k = 0; k < n; ++k) {
                    tinyxml2::XMLElement* q = root->InsertNewChildElement("Question");
                    q->SetAttribute("QuestionID", questionNo);
                    q->SetAttribute("BlockNum", region->GetPuzzledCount());
                    q->SetAttribute("Value", ValueOf(region, k, groups));
                    AddBlock(q, 1, i + 1, region->GetCoordinate());
                    // A chain from a damaged file may loop: each region once.
                    std::set<const CLump*> seen{region};
                    int id = 2;
                    // Block 1 is the region itself, so linked regions count from 2. Their page
                    // numbers are stored from zero and written from one.
                    for (CLump* next = region->GetNextLump(); next && seen.insert(next).second;
                         next = next->GetNextLump())
                        AddBlock(q, id++, next->GetPageNo() + 1, next->GetCoordinate());
                    ++questionNo;
                }
            }
        }
        if (!SaveGbkXml(doc, file)) {
            AddTemplateMessage(messages, kMsgFileNotWritten, file);
            return 0;
        }
        return 1;
    } catch (const std::exception&) {
        AddTemplateMessage(messages, kMsgFileNotWritten, file);
        return 0;
    }
}
