// A subject whose sheets are made of two-page leaves: the number on each
// leaf's first page, its page code on the second. The template is drawn
// over the blank pages as an operator draws it and built into the
// recognition dataset by the program's own builders; filled leaves are
// written as page files with any code and with the number readable or not.
#pragma once

#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <random>

#include "../../tests/SheetFixture.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/TempletDataset.h"
#include "ui/template/tests/LabelledTemplate.h"

namespace leafsubject {

// One leaf as it lies in the folder: whose it is, the code marked (0 none;
// 1 and 2 as the template's codes, 3 both bubbles) and how it was spoilt.
struct DrawnLeaf {
    std::string admission;
    int code;
    bool readable = true;  // false: the number's code rubbed out
    bool blank = false;    // white paper
};

struct LeafSubject {
    CoursePtr course = MakeCourse();
    TempletDatasetPtr dataset{new CTempletDataset};
    std::vector<sheetgen::PageLayout> leaf;
    std::vector<cv::Mat> blanks;
    std::string failure;  // what could not be labelled

    // `leaves` leaves; blank pages go into `folder`, cuts under `cutRoot`.
    LeafSubject(const sheetgen::Generator& gen, sheetgen::BlockKind admission, int leaves,
                const std::filesystem::path& folder, const std::string& cutRoot)
        : leaf(fixture::TwoPageLayout(admission)) {
        leaf[1].blocks.push_back(fixture::Bubbles(fixture::kPageNumber, 150, 100, 1, 2, 1, "01"));
        std::filesystem::create_directories(folder);
        CTemplate* tmpl = AddTemplate(course.get(), "A");
        for (size_t p = 0; p < leaf.size(); ++p) {
            blanks.push_back(gen.RenderBlank(leaf[p]));
            const std::string path = (folder / ("blank" + std::to_string(p) + ".png")).string();
            sheetgen::WriteImage(path, blanks.back());
        }
        for (int g = 0; g < leaves; ++g)
            for (size_t p = 0; p < leaf.size(); ++p)
                AddPage(tmpl, (folder / ("blank" + std::to_string(p) + ".png")).string());
        {
            TempletDatasetPtr labelling(new CTempletDataset);
            BuildTempletDataset(course.get(), labelling.get(), "");
            int question = 1;
            for (int g = 0; g < leaves && failure.empty(); ++g)
                failure = labelled::PlaceRegions(gen, labelling.get(), tmpl, leaf, g * 2, &question);
        }
        // Leaf g carries code g + 1.
        for (int g = 0; g < leaves; ++g) {
            CElement* page = tmpl->item(g * 2 + 1);
            for (int r = 0; page && r < page->size(); ++r) {
                auto* region = static_cast<CLump*>(page->item(r));
                if (region->GetType() == kLumpPageNumber)
                    region->SetAnswerString(CString(std::to_string(g + 1).c_str()));
            }
        }
        PrepareTemplateLumps(course.get());
        BuildTempletDataset(course.get(), dataset.get(), cutRoot.c_str());
        templet_processing(dataset.get(), 0);
    }

    // The two pages of a filled leaf, written as `names` in `folder`.
    std::vector<std::string> WriteLeaf(const sheetgen::Generator& gen, std::mt19937& rng,
                                       const DrawnLeaf& drawn, const std::filesystem::path& folder,
                                       const std::vector<std::string>& names) const {
        std::vector<std::string> pages;
        for (size_t p = 0; p < leaf.size(); ++p) {
            sheetgen::PageTruth truth;
            cv::Mat page =
                gen.RenderFilled(leaf[p], rng, sheetgen::Degradation(), truth, drawn.admission, 0.0);
            for (const sheetgen::Block& b : leaf[p].blocks) {
                if (b.kind == fixture::kPageNumber) {
                    for (int o = 0; o < b.options; ++o)
                        blanks[p](fixture::CellPx(gen, b, 0, o)).copyTo(page(fixture::CellPx(gen, b, 0, o)));
                    // "01" reads 1, "10" reads 2.
                    if (drawn.code & 1)
                        fixture::Fill(page, fixture::CellPx(gen, b, 0, 1));
                    if (drawn.code & 2)
                        fixture::Fill(page, fixture::CellPx(gen, b, 0, 0));
                }
                if (b.kind == sheetgen::kQrCode && !drawn.readable) {
                    const cv::Rect area(cvRound(gen.px(b.x)), cvRound(gen.px(b.y)), cvRound(gen.px(b.w)),
                                        cvRound(gen.px(b.h)));
                    page(area).setTo(cv::Scalar(255));
                }
            }
            if (drawn.blank)
                page.setTo(cv::Scalar(255));
            const std::string file = (folder / names[p]).string();
            sheetgen::WriteImage(file, page, 92);
            pages.push_back(file);
        }
        return pages;
    }
};

}  // namespace leafsubject
