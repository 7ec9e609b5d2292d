// Template preparation: the one pass over a subject's templates that derives
// what follows from the region tree (page and region numbers, running item
// numbers, the links of regions continued over pages, the pages with an
// exam-ID field, page-number values, cut-image numbers and names, the
// subject's objective question labels, tidy option labels); and the object
// XML the template upload sends with the template folder.
#pragma once

#include "afx/cstring.h"
#include "ui/template/TemplateMessages.h"

class CCourse;

// 1, or 0 for a null subject.
int PrepareTemplateLumps(CCourse* course);

// The object XML's file name of a template: "object", the paper letter (A
// for the first template, B for the second, ...) and ".xml".
CString ObjectXmlFileName(int templateIndex);

// Writes the object XML of one template ("objectA.xml" for the first, ...):
// the subjective questions and the page rectangles of their blocks. 1 when
// the file was written; 0 for a null subject, an index outside the
// templates, or a file that could not be written (message 39564; a good
// file already there stays as it was).
int WriteObjectXml(CCourse* course, CString file, int templateIndex, CTemplateMessages* messages = nullptr);
