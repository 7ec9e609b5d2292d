// The blank answer areas of a subject's subjective regions, cut from its
// templates' page images beside the template file, one folder per paper
// type ("subjectA", "subjectB", ...), under the names the sheets' cuts get.
#pragma once

#include "ui/scan/SheetCutting.h"

class CCourse;

// 1 when every template's images were written; 0 for a null subject, a
// subject without a template path, a page image that does not load, a
// region outside its page or a file that could not be written.
int SaveTemplateSubjectImages(CCourse* subject,
                              const ImageOutputSettings& output = CurrentImageOutputSettings());
