// Sheets drawn by the sheet generator and read by the recognition library:
// a subject whose region tree mirrors the generator's layout, its recognition
// dataset, and filled sheets written as image files.
#pragma once

#include <dlfcn.h>

#include <opencv2/imgproc.hpp>
#include <random>

#include "SheetGen.h"
#include "logic/KarveloLogic.h"
#include "ui/shell/services/TextConvert.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/TempletDataset.h"
#include "ui/template/tests/TemplateTree.h"

namespace fixture {

// The page-number region, which the generator draws as any bubble block.
constexpr auto kPageNumber = static_cast<sheetgen::BlockKind>(606);

inline sheetgen::Block Bubbles(sheetgen::BlockKind kind, double x, double y, int items, int options,
                               int arrangement, const char* labels) {
    sheetgen::Block b;
    b.kind = kind;
    b.x = x;
    b.y = y;
    b.items = items;
    b.options = options;
    b.arrangement = arrangement;
    b.labels = labels;
    if (kind == sheetgen::kAdmission) {
        b.bubbleW = 4.5;
        b.bubbleH = 3.0;
        b.pitchX = 6.0;
        b.pitchY = 4.5;
    }
    return b;
}

inline sheetgen::Block Whole(sheetgen::BlockKind kind, double x, double y, double w, double h) {
    sheetgen::Block b;
    b.kind = kind;
    b.x = x;
    b.y = y;
    b.w = w;
    b.h = h;
    b.items = 1;
    b.options = 0;
    return b;
}

// Two pages: the paper-type tag, the admission number in the given form and
// twenty questions on the first; twenty questions and a written answer on
// the second. Every anchor kind, as a printed sheet has enough ink to be
// told from a blank page.
inline std::vector<sheetgen::PageLayout> TwoPageLayout(sheetgen::BlockKind admissionKind) {
    std::vector<sheetgen::PageLayout> pages(2);
    for (int p = 0; p < 2; ++p) {
        pages[p].allAnchorKinds = true;
        pages[p].variant = p;
    }
    pages[0].blocks.push_back(Bubbles(sheetgen::kAB, 160, 50, 1, 2, 1, "AB"));
    if (admissionKind == sheetgen::kAdmission)
        pages[0].blocks.push_back(Bubbles(sheetgen::kAdmission, 20, 50, 8, 10, 0, "0123456789"));
    else if (admissionKind == sheetgen::kBarcode)
        pages[0].blocks.push_back(Whole(sheetgen::kBarcode, 75, 48, 70, 16));
    else if (admissionKind == sheetgen::kQrCode)
        pages[0].blocks.push_back(Whole(sheetgen::kQrCode, 75, 60, 30, 30));
    for (int col = 0; col < 4; ++col) {
        pages[0].blocks.push_back(Bubbles(sheetgen::kSingle, 24 + col * 45, 110, 5, 4, 1, "ABCD"));
        pages[1].blocks.push_back(Bubbles(sheetgen::kSingle, 24 + col * 45, 55, 5, 4, 1, "ABCD"));
    }
    pages[1].blocks.push_back(Whole(sheetgen::kSubjective, 20, 200, 170, 40));
    return pages;
}

// The bubble of option o of item i, in pixels.
inline cv::Rect CellPx(const sheetgen::Generator& gen, const sheetgen::Block& b, int item, int option) {
    const bool across = b.arrangement == 1;
    const int col = across ? option : item, row = across ? item : option;
    const double x = b.x + col * b.pitchX, y = b.y + row * b.pitchY;
    const int l = cvRound(gen.px(x)), t = cvRound(gen.px(y));
    return {l, t, cvRound(gen.px(x + b.bubbleW)) - l, cvRound(gen.px(y + b.bubbleH)) - t};
}

inline void Fill(cv::Mat& page, const cv::Rect& r) {
    cv::ellipse(page, {r.x + r.width / 2, r.y + r.height / 2}, {r.width * 45 / 100, r.height * 45 / 100}, 0,
                0, 360, cv::Scalar(40), cv::FILLED, cv::LINE_AA);
}

// A subject and its recognition dataset for `templates` templates of one
// layout; with `groups` above 1, one template holding the layout that many
// times, read in page groups (each group's page number is its 1-based index).
struct Subject {
    CoursePtr course = MakeCourse();
    TempletDatasetPtr dataset{new CTempletDataset};
    std::vector<sheetgen::PageLayout> layout;

    Subject(const sheetgen::Generator& gen, std::vector<sheetgen::PageLayout> pages, int templates,
            const std::string& cutRoot, int groups = 1)
        : layout(std::move(pages)) {
        std::vector<cv::Mat> blanks;
        for (const sheetgen::PageLayout& p : layout)
            blanks.push_back(gen.RenderBlank(p));
        for (int t = 0; t < templates; ++t) {
            CTemplate* tmpl = AddTemplate(course.get(), CString(static_cast<char>('A' + t)));
            for (int g = 0; g < groups; ++g)
                for (const sheetgen::PageLayout& p : layout) {
                    CPage* page = AddPage(tmpl, "");
                    int question = 1;
                    for (const sheetgen::Block& b : p.blocks) {
                        CLump* lump = AddLump(page, b.kind, CRect(), 0, b.items, b.options);
                        if (b.kind == sheetgen::kSingle) {
                            lump->SetStartNum(question);
                            lump->SetItemsCount(b.items);
                            question += b.items;
                        }
                        CString labels;
                        for (char c : b.labels)
                            labels += labels.IsEmpty() ? CString(c) : CString(",") + c;
                        if (b.kind == kPageNumber)
                            labels.Format("%d", g + 1);
                        if (!labels.IsEmpty())
                            lump->SetAnswerString(labels);
                    }
                }
        }
        PrepareTemplateLumps(course.get());
        const int records = groups > 1 ? groups : templates;
        gen.BuildDataset(dataset.get(), std::vector<std::vector<sheetgen::PageLayout>>(records, layout),
                         std::vector<std::vector<cv::Mat>>(records, blanks));
        dataset->folderPath = Utf8ToWide(cutRoot);
        for (int t = 0; t < records; ++t)
            templet_processing(dataset.get(), t);
    }
};

// The barcode module as the program loads it: from the program folder.
inline void* LoadZebrin() {
    static void* module = dlopen("./libZebrin.so", RTLD_NOW | RTLD_LOCAL);
    return module;
}

}  // namespace fixture
