// Small element trees for the template tests: a subject owning its
// templates, pages and regions, freed (with any page images) on scope exit.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <memory>
#include <string>

#include "element/Course.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "ui/template/TemplateXml.h"

struct CourseDeleter {
    void operator()(CCourse* course) const {
        ReleaseTemplateImages(course);
        course->clear_mem();
        CElement::Delete(course);
    }
};
using CoursePtr = std::unique_ptr<CCourse, CourseDeleter>;

inline CoursePtr MakeCourse() {
    return CoursePtr(CCourse::New("數學", "sx", "理科", "lk"));
}

inline CTemplate* AddTemplate(CCourse* course, const CString& name) {
    CTemplate* t = CTemplate::New();
    t->SetName(name);
    course->push_back(t);
    return t;
}

inline CPage* AddPage(CTemplate* tmpl, const CString& imagePath, const CString& name = "page") {
    CPage* p = CPage::New(name);
    p->SetImagePath(imagePath);
    tmpl->push_back(p);
    return p;
}

inline CLump* AddLump(CElement* parent, int kind, const CRect& rect, int start = 0, int items = 0,
                      int selections = 0) {
    CLump* l = CLump::New("", rect, kind);
    l->SetStartNum(start);
    l->SetItemsCount(items);
    l->SetSelectionCount(selections);
    parent->push_back(l);
    return l;
}

// A bubble region with items x selections children in a grid of 20-pixel cells.
inline CLump* AddBubbles(CElement* parent, int kind, const CRect& rect, int start, int items,
                         int selections) {
    CLump* l = AddLump(parent, kind, rect, start, items, selections);
    for (int i = 0; i < items; ++i)
        for (int a = 0; a < selections; ++a)
            AddLump(l, 0, CRect(a * 20, i * 20, a * 20 + 10, i * 20 + 8));
    return l;
}

// A temporary folder for one test, removed with everything in it.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() /
               ("karvelo-template-" + std::to_string(::getpid()) + "-" + name)) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    CString operator/(const std::string& name) const { return (path / name).string(); }
};

// Files this process writes may not grow past `bytes` while it lives: a full
// disk, which no permission can stand in for when the tests run as root.
struct FileSizeLimit {
    rlimit saved{};
    void (*handler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};
