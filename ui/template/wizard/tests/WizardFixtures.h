// What the wizard tests share: an exam and subjects freed on scope exit
// (with their page images), temporary folders and small image files.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "element/Course.h"
#include "element/Examination.h"
#include "element/Page.h"
#include "element/Template.h"
#include "ui/template/TemplateXml.h"

namespace wizard_test {

// Images are released while the pages still point to them, then the children, and the subject
// itself last.
struct CourseDeleter {
    void operator()(CCourse* course) const {
        ReleaseTemplateImages(course);
        course->clear_mem();
        CElement::Delete(course);
    }
};
using CoursePtr = std::unique_ptr<CCourse, CourseDeleter>;

struct ExamDeleter {
    void operator()(CExamination* exam) const {
        // Each subject's images must go before clear_mem frees the subjects that lead to them.
        for (int i = 0; i < exam->size(); ++i)
            ReleaseTemplateImages(exam->item(i));
        exam->clear_mem();
        CElement::Delete(exam);
    }
};
using ExamPtr = std::unique_ptr<CExamination, ExamDeleter>;

inline ExamPtr MakeExam() {
    // The exam starts without subjects. One that is added gets freed with it, so it must not stay
    // in a CoursePtr as well.
    return ExamPtr(CExamination::New("期中", "qz2026", "高一"));
}

// Templates "s0", "s1", ... of pages "s0p0", "s0p1", ...
inline void AddTemplates(CCourse* course, int templates, int pages) {
    for (int t = 0; t < templates; ++t) {
        CTemplate* tmpl = CTemplate::New();
        tmpl->SetName(CString(("s" + std::to_string(t)).c_str()));
        for (int p = 0; p < pages; ++p)
            tmpl->push_back(CPage::New(CString(("s" + std::to_string(t) + "p" + std::to_string(p)).c_str())));
        course->push_back(tmpl);
    }
}

inline CoursePtr MakeSubject(int templates, int pages, const char* name = "物理") {
    CoursePtr course(CCourse::New(name, "wl", "理科", "lk"));
    AddTemplates(course.get(), templates, pages);
    return course;
}

struct TempDir {
    CString path;
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/karvelo-wizard-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "/tmp";
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload reports failures without a filesystem exception, which must not
        // leave a destructor.
        std::filesystem::remove_all(path.str(), ignored);
    }
    // A copy's destructor would remove the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    CString File(const std::string& name, const std::string& content) const {
        const std::string file = path.str() + "/" + name;
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the path is returned.
        std::ofstream(file, std::ios::binary) << content;
        return CString(file.c_str());
    }
};

// n small grey sheets, each a different shade, as PNG files.
struct ImageFiles {
    // Held as a member so that the files last as long as the paths that name them.
    TempDir dir;
    std::vector<CString> paths;
    explicit ImageFiles(int n, int width = 120, int height = 160) {
        for (int i = 0; i < n; ++i) {
            const std::string file = dir.path.str() + "/sheet" + std::to_string(i + 1) + ".png";
            // Shades run 255, 215, 175 and so on; up to 7 sheets they stay above 0, the last being
            // 15.
            cv::Mat sheet(height, width, CV_8UC1, cv::Scalar(255 - 40 * i));
            // Thickness -1 fills the rectangle, leaving a black mark on each sheet.
            cv::rectangle(sheet, cv::Rect(10, 10, 30, 20), cv::Scalar(0), -1);
            cv::imwrite(file, sheet);
            paths.emplace_back(file.c_str());
        }
    }
};

}  // namespace wizard_test
