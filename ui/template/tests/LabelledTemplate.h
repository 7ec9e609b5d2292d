// A template drawn over the generator's blank pages as an operator draws it:
// a box around each anchor and bubble block, labelled by the recognition
// library, so that the program's own builders make the dataset from it.
#pragma once

#include <string>
#include <vector>

#include "SheetGen.h"
#include "TemplateTree.h"
#include "logic/KarveloLogic.h"
#include "ui/template/LumpLabeling.h"

namespace labelled {

struct MmBox {
    double x, y, w, h;
};

// Where the generator prints its anchors, as the operator sees them on the
// page, and the generous box drawn around each (mm).
struct AnchorBox {
    int kind, code;
    MmBox box;
};
inline const AnchorBox kAnchors[] = {
    {kLumpRectAnchor, kLandmarkRect, {6, 6, 12, 12}},
    {kLumpRectAnchor, kLandmarkRect, {190, 6, 14, 12}},
    {kLumpRectAnchor, kLandmarkRect, {6, 278, 12, 14}},
    {kLumpRectAnchor, kLandmarkRect, {190, 278, 14, 14}},
    {kLumpLineAnchor, kLandmarkLine, {55, 36, 100, 8}},
    {kLumpTextAnchor, kLandmarkText, {75, 10, 60, 15}},
    {kLumpSnapshotAnchor, kLandmarkSnapshot, {15, 14, 20, 18}},
    {kLumpStretchAnchor, kLandmarkStretch, {35, 284, 145, 10}},
};

inline cv::Rect Px(const sheetgen::Generator& gen, const MmBox& b) {
    const int x = cvRound(gen.px(b.x)), y = cvRound(gen.px(b.y));
    return {x, y, cvRound(gen.px(b.x + b.w)) - x, cvRound(gen.px(b.y + b.h)) - y};
}

// The box an operator draws around a block: its cells with a margin.
inline MmBox AroundBlock(const sheetgen::Block& b, double margin) {
    if (b.kind == sheetgen::kBarcode || b.kind == sheetgen::kQrCode || b.kind == sheetgen::kSubjective)
        return {b.x, b.y, b.w, b.h};
    const bool across = b.arrangement == 1;
    const int cols = across ? b.options : b.items, rows = across ? b.items : b.options;
    return {b.x - margin, b.y - margin, (cols - 1) * b.pitchX + b.bubbleW + 2 * margin,
            (rows - 1) * b.pitchY + b.bubbleH + 2 * margin};
}

// Places and labels every region of the layout on pages first .. of the
// template, as the editor does: a new region, the rubber band, the library's
// labelling (`ds` is built from the template's page images). Question
// numbers go on from `question`. "" on success, else what failed.
inline std::string PlaceRegions(const sheetgen::Generator& gen, CTempletDataset* ds, CTemplate* tmpl,
                                const std::vector<sheetgen::PageLayout>& layout, int first = 0,
                                int* question = nullptr, double margin = 5.0) {
    int local = 1;
    int& next = question ? *question : local;
    for (size_t p = 0; p < layout.size(); ++p) {
        const int pageIndex = first + static_cast<int>(p);
        auto* page = static_cast<CPage*>(tmpl->item(pageIndex));
        for (const AnchorBox& a : kAnchors) {
            if (!layout[p].allAnchorKinds && a.kind != kLumpRectAnchor)
                continue;
            CLump* lump = AddLump(page, a.kind, CRect());
            const cv::Rect r = Px(gen, a.box);
            if (LabelLumpLandmark(ds, lump, 0, pageIndex, a.code, r.x, r.y, r.width, r.height) != 0 ||
                lump->size() == 0)
                return "anchor kind " + std::to_string(a.kind) + " on page " + std::to_string(pageIndex);
        }
        for (const sheetgen::Block& b : layout[p].blocks) {
            CLump* lump = AddLump(page, b.kind, CRect());
            const cv::Rect r = Px(gen, AroundBlock(b, margin));
            if (b.kind == sheetgen::kBarcode || b.kind == sheetgen::kQrCode ||
                b.kind == sheetgen::kSubjective) {
                lump->SetCoordinate(CRect(r.x, r.y, r.x + r.width, r.y + r.height));
                lump->SetStartNum(b.kind == sheetgen::kSubjective ? next++ : 0);
                lump->SetItemsCount(1);
                continue;
            }
            if (b.kind == sheetgen::kSingle || b.kind == sheetgen::kMultiple) {
                lump->SetStartNum(next);
                next += b.items;
                lump->SetAnswerString(b.options == 4 ? "A,B,C,D" : "A,B,C,D,E");
            }
            const int mode = b.kind == sheetgen::kFigureEight ? 2 : 0;
            if (LabelLumpItems(ds, lump, 0, pageIndex, mode, b.arrangement, b.items, b.options, r.x, r.y,
                               r.width, r.height) != 0 ||
                lump->size() != b.items * (b.options + (mode == 2 ? 1 : 0)))
                return "block kind " + std::to_string(b.kind) + " on page " + std::to_string(pageIndex);
        }
    }
    return "";
}

}  // namespace labelled
