// Key sheets drawn by the sheet generator for the key tests: every
// question's answer marked and the paper-type tag set.
#pragma once

#include <string>
#include <vector>

#include "../../../scan/tests/SheetFixture.h"

namespace keytest {

inline std::vector<std::string> DrawKeySheet(const sheetgen::Generator& gen, const fixture::Subject& s,
                                             const std::string& stem, char tag,
                                             const std::vector<int>& answers) {
    std::vector<std::string> files;
    size_t next = 0;
    for (size_t p = 0; p < s.layout.size(); ++p) {
        cv::Mat page = gen.RenderBlank(s.layout[p]);
        for (const sheetgen::Block& b : s.layout[p].blocks) {
            if (b.kind == sheetgen::kAB)
                fixture::Fill(page, fixture::CellPx(gen, b, 0, tag - 'A'));
            if (b.kind != sheetgen::kSingle)
                continue;
            for (int i = 0; i < b.items; ++i, ++next)
                fixture::Fill(page, fixture::CellPx(gen, b, i, answers[next % answers.size()]));
        }
        const std::string file = stem + std::to_string(p) + ".png";
        EXPECT_TRUE(sheetgen::WriteImage(file, page));
        files.push_back(file);
    }
    return files;
}

// Builds the dataset of the subject's layout in the folder given, as the
// program's builder would from the saved templates.
inline KeyDatasetBuilder LayoutBuilder(const sheetgen::Generator& gen, const fixture::Subject& s,
                                       int templates, std::vector<CString>* roots = nullptr) {
    return [&gen, &s, templates, roots](CCourse*, CTempletDataset* dataset, const CString& root) {
        if (roots)
            roots->push_back(root);
        std::vector<cv::Mat> blanks;
        for (const auto& p : s.layout)
            blanks.push_back(gen.RenderBlank(p));
        gen.BuildDataset(dataset, std::vector<std::vector<sheetgen::PageLayout>>(templates, s.layout),
                         std::vector<std::vector<cv::Mat>>(templates, blanks));
        dataset->folderPath = Utf8ToWide(root.str());
        return 0;
    };
}

}  // namespace keytest
