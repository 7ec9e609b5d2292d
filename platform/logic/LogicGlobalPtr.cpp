#include "logic/LogicGlobalPtr.h"

#include "logic/Params.h"

#include "element/IdenParms.h"

// The record is written by the program between runs and read here field by
// field; the image format text is not read, so no text is copied across threads.
static CIdenParms& TheParms() {
    static CIdenParms parms;
    return parms;
}

CIdenParms* CLogicGlobalPtr::GetGlobalPtr() {
    return &TheParms();
}

LogicParams CurrentLogicParams() {
    const CIdenParms& s = TheParms();
    LogicParams p;
    p.objective_threshold = s.objective_threshold;
    p.objective_max_threshold = s.objective_max_threshold;
    p.objective_min_threshold = s.objective_min_threshold;
    p.binary_type = s.binary_type;
    p.auto_expand_width = s.auto_expand_width;
    p.auto_expand_height = s.auto_expand_height;
    p.sheet_max_alignment = s.sheet_max_alignment;
    p.min_success_landmark_region = s.min_success_landmark_region;
    p.min_patch_size = s.min_patch_size;
    p.min_segment_length = s.min_segment_length;
    p.min_texts_pixels = s.min_texts_pixels;
    p.image_compression_ratio = s.image_compression_ratio;
    return p;
}
