// Scripted recognition results and small region trees for the reading tests:
// each item is given as its mark bits, and fill values follow the bits.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "logic/KarveloLogic.h"
#include "ui/template/tests/TemplateTree.h"

constexpr float kFilled = 0.9f;
constexpr float kBlank = 0.05f;

// One item per entry: "1" marked options, "0" not; "-" an unread item.
inline std::unique_ptr<CSheetResult> Scripted(const std::vector<std::string>& items) {
    auto r = std::make_unique<CSheetResult>();
    r->itemCount = static_cast<int>(items.size());
    for (const std::string& bits : items) {
        const bool unread = bits == "-";
        r->itemUnread.push_back(unread ? 1 : 0);
        r->optionCounts.push_back(unread ? 0 : static_cast<int>(bits.size()));
        std::vector<float> fills;
        std::vector<unsigned char> marks;
        for (char c : unread ? std::string() : bits) {
            fills.push_back(c == '1' ? kFilled : kBlank);
            marks.push_back(c == '1' ? 1 : 0);
        }
        r->fillValues.push_back(fills);
        r->marks.push_back(marks);
        r->digitValues.emplace_back();
        r->itemImages.emplace_back();
    }
    return r;
}

// Gives every region its running first item number, as the template
// preparation does.
inline void NumberItems(CCourse* course) {
    for (int t = 0; t < course->size(); ++t) {
        CElement* tmpl = course->item(t);
        int item = 0;
        for (int p = 0; p < tmpl->size(); ++p)
            for (int r = 0; r < tmpl->item(p)->size(); ++r) {
                auto* lump = static_cast<CLump*>(tmpl->item(p)->item(r));
                lump->SetFirstItemNo(item);
                item += lump->GetItemsCount();
            }
    }
}
