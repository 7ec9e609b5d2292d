// A subject's template folder for the result screens' tests: template "A" of
// one blank page that holds one region.
#pragma once

#include <QDir>
#include <QImage>
#include <functional>

#include "afx/cstring.h"
#include "element/Course.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "qtafx/dialog.h"
#include "ui/template/TemplateXml.h"

// Exports the template of the subject (`name`, `alias`, type `type` and
// `typeAlias`) with the region `makeRegion` makes into `folder`/out; the
// path of its info.xml, or "" when a file could not be written.
inline CString WriteOneRegionTemplate(const CString& folder, const char* name, const char* alias,
                                      const char* type, const char* typeAlias,
                                      const std::function<CLump*()>& makeRegion) {
    const CString image = folder + "/blank.jpg";
    QDir().mkpath(ToQString(folder));
    QImage blank(200, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    if (!blank.save(ToQString(image)))
        return CString();
    CCourse* course = CCourse::New(name, alias, type, typeAlias);
    CTemplate* tmpl = CTemplate::New();
    tmpl->SetName("A");
    course->push_back(tmpl);
    CPage* page = CPage::New("page");
    page->SetImagePath(image);
    tmpl->push_back(page);
    page->push_back(makeRegion());
    const int ok = ExportTemplateXml(course, folder + "/out", 0);
    ReleaseTemplateImages(course);
    course->clear_mem();
    CElement::Delete(course);
    return ok == 1 ? folder + "/out/info.xml" : CString();
}
