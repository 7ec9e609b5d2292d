// A subject for the borderline review's tests and benchmark: one page with
// the paper-type tag, ten single-choice items, five multiple-choice items
// and an elective tag of three questions, drawn by the sheet generator,
// labelled by the recognition library as the template editor does, as the
// paper types A and B; and filled sheets read by the recognition library as
// a recognition run reads them.
#pragma once

#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "SheetGen.h"
#include "logic/KarveloLogic.h"
#include "ui/review/CriticalRows.h"
#include "ui/scan/SheetRecognition.h"
#include "ui/template/LumpLabeling.h"
#include "ui/template/TemplatePrepare.h"
#include "ui/template/TempletDataset.h"
#include "ui/template/tests/TemplateTree.h"

namespace critical_fixture {

constexpr auto kElective = static_cast<sheetgen::BlockKind>(612);

inline sheetgen::Block Block(sheetgen::BlockKind kind, double x, double y, int items, int options,
                             const char* labels) {
    sheetgen::Block b;
    b.kind = kind;
    b.x = x, b.y = y, b.items = items, b.options = options, b.arrangement = 1, b.labels = labels;
    return b;
}

// What a sheet carries: the paper-type letter and per block the marked
// options of each item.
struct SheetMarks {
    int paperType = 0;                                  // 0 A, 1 B
    std::vector<std::vector<std::vector<int>>> blocks;  // [block][item] -> options
};

// Single-choice answers shifted by `seed`, question 4 marked A and C; two
// options per multiple-choice item; the second elective question chosen.
inline SheetMarks Ordinary(int seed, int paperType = 0) {
    SheetMarks m;
    m.paperType = paperType;
    m.blocks.resize(3);
    for (int i = 0; i < 10; ++i)
        m.blocks[0].push_back(i == 3 ? std::vector<int>{0, 2} : std::vector<int>{(i + seed) % 4});
    for (int i = 0; i < 5; ++i)
        m.blocks[1].push_back({i % 4, (i + 2) % 4});
    m.blocks[2] = {{}, {0}, {}};
    return m;
}

struct Subject {
    sheetgen::Generator gen;
    sheetgen::PageLayout layout;
    CoursePtr course = MakeCourse();
    std::vector<CPage*> pages;  // the page of template A, then of B
    TempletDatasetPtr ds{new CTempletDataset};
    bool writtenAnswer = false;  // a written-answer region after the blocks, cut by every decision

    explicit Subject(int dpi) : gen(dpi) {
        layout.allAnchorKinds = true;
        layout.blocks = {
            Block(sheetgen::kAB, 165, 50, 1, 2, "AB"), Block(sheetgen::kSingle, 30, 70, 10, 4, "ABCD"),
            Block(sheetgen::kMultiple, 30, 140, 5, 4, "ABCD"), Block(kElective, 150, 140, 3, 1, "")};
    }
    ~Subject() {
        if (ds)
            dataset_releasing_sheets(ds.get());
    }

    // The region nodes of template A: anchors 0..3, then the blocks.
    CLump* Region(int block, int templateIndex = 0) const {
        return static_cast<CLump*>(pages[static_cast<size_t>(templateIndex)]->item(4 + block));
    }

    // Draws, labels and prepares both templates; the cut root is
    // `folder`/cut. Empty on success, else what failed.
    std::string Build(const std::string& folder) {
        const std::string blank = folder + "/blank.png";
        if (!sheetgen::WriteImage(blank, gen.RenderBlank(layout)))
            return "blank page not written";
        for (int t = 0; t < 2; ++t) {
            CPage* page =
                AddPage(AddTemplate(course.get(), CString(static_cast<char>('A' + t))), blank.c_str());
            pages.push_back(page);
            for (int c = 0; c < 4; ++c)
                AddLump(page, kLumpRectAnchor, CRect());
            const int starts[4] = {0, 1, 11, 22};
            const char* labels[4] = {"A,B", "A,B,C,D", "A,B,C,D", "1,2,3"};
            for (size_t i = 0; i < layout.blocks.size(); ++i) {
                CLump* lump = AddLump(page, layout.blocks[i].kind, CRect());
                lump->SetStartNum(starts[i]);
                lump->SetAnswerString(labels[i]);
                if (layout.blocks[i].kind == kElective) {
                    lump->SetAnswerCount(1);
                    lump->SetDefaultValue(1);
                }
            }
            if (writtenAnswer) {
                // Cut in colour straight from the page: no labelling needed.
                CLump* answer = AddLump(page, kLumpSubjective,
                                        CRect(cvRound(gen.px(30)), cvRound(gen.px(200)), cvRound(gen.px(120)),
                                              cvRound(gen.px(240))));
                answer->SetIsSaveAsRGB(1);
            }
        }
        {
            TempletDatasetPtr labelling(new CTempletDataset);
            if (BuildTempletDataset(course.get(), labelling.get(), "") != 0)
                return "labelling dataset";
            const double corners[4][2] = {{6, 6}, {190, 6}, {6, 278}, {190, 278}};
            for (int t = 0; t < 2; ++t) {
                CPage* page = pages[static_cast<size_t>(t)];
                for (int c = 0; c < 4; ++c) {
                    const int x = cvRound(gen.px(corners[c][0])), y = cvRound(gen.px(corners[c][1]));
                    const int w = cvRound(gen.px(14));
                    if (LabelLumpLandmark(labelling.get(), static_cast<CLump*>(page->item(c)), t, 0,
                                          kLandmarkRect, x, y, w, w) != 0)
                        return "anchor " + std::to_string(c);
                }
                for (size_t i = 0; i < layout.blocks.size(); ++i) {
                    const sheetgen::Block& b = layout.blocks[i];
                    const double m = 4.0;
                    const int x = cvRound(gen.px(b.x - m)), y = cvRound(gen.px(b.y - m));
                    const int w = cvRound(gen.px((b.options - 1) * b.pitchX + b.bubbleW + 2 * m));
                    const int h = cvRound(gen.px((b.items - 1) * b.pitchY + b.bubbleH + 2 * m));
                    if (LabelLumpItems(labelling.get(),
                                       static_cast<CLump*>(page->item(4 + static_cast<int>(i))), t, 0, 0, 1,
                                       b.items, b.options, x, y, w, h) != 0)
                        return "block " + std::to_string(i);
                }
            }
        }
        if (PrepareTemplateLumps(course.get()) != 1)
            return "prepare";
        if (BuildTempletDataset(course.get(), ds.get(), (folder + "/cut").c_str()) != 0)
            return "dataset";
        for (int t = 0; t < 2; ++t)
            if (templet_processing(ds.get(), t) != 0)
                return "template " + std::to_string(t);
        return std::string();
    }

    // Draws the sheet into `file` (shifted and shrunk a little, as a scanner
    // would) and reads it as a recognition run does: the fourteen result
    // columns, or none when it could not be read.
    ResultRow DrawAndRead(const CString& admission, const SheetMarks& marks, const std::string& file) {
        cv::Mat page = gen.RenderBlank(layout);
        const auto fill = [&](const sheetgen::Block& b, int item, int option) {
            const cv::Rect r = gen.CellRect(b, item, option);
            cv::ellipse(page, {r.x + r.width / 2, r.y + r.height / 2},
                        {r.width * 45 / 100, r.height * 45 / 100}, 0, 0, 360, cv::Scalar(40), cv::FILLED,
                        cv::LINE_AA);
        };
        fill(layout.blocks[0], 0, marks.paperType);
        for (size_t b = 0; b < marks.blocks.size(); ++b)
            for (size_t i = 0; i < marks.blocks[b].size(); ++i)
                for (int o : marks.blocks[b][i])
                    fill(layout.blocks[b + 1], static_cast<int>(i), o);
        std::mt19937 rng(7);
        sheetgen::Degradation d;
        d.shiftX = 1.5, d.shiftY = -1.0, d.scale = 0.98;
        if (!sheetgen::WriteImage(file, gen.Degrade(page, rng, d)))
            return {};
        CString text = admission, options;
        const int read =
            RecognizeSheetFiles(text, options, ds.get(), course.get(), file.c_str(), 0, 0, nullptr);
        dataset_releasing_sheets(ds.get());
        if (read != 1)
            return {};
        ResultRow v = SplitKeepingEmpty(text, ',');
        if (v.size() != 10)
            return {};
        v.insert(v.begin() + 1, admission);  // stu_name
        v.push_back("0");                    // way_flag
        v.push_back(options);
        v.push_back("");
        return v;
    }
};

// The INSERT of a result row's fourteen columns (values already safe: the
// fixtures' own texts) and the UPDATE that raises `flag`.
inline std::string InsertRowSql(const CString& table, const ResultRow& row, const char* flag) {
    std::string values;
    for (size_t i = 0; i < row.size(); ++i)
        values += (i ? ", '" : "'") + std::string(row[i].str()) + "'";
    return "INSERT INTO `" + std::string(table.str()) +
           "` (stu_admission, stu_name, stu_result, image_path, stu_ab, status_null, status_mult, "
           "status_absent, "
           "status_discipline, status_option, status_ab, way_flag, stu_options, skewings) VALUES (" +
           values + "); UPDATE `" + table.str() + "` SET " + flag + " = '1' WHERE stu_admission = '" +
           row[0].str() + "'";
}

}  // namespace critical_fixture
