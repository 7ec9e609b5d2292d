// The recognition parameters this library reads, copied once per call from
// the process's one CIdenParms so that a call sees one consistent set.
#pragma once

#include <string>

struct LogicParams {
    float objective_threshold = 0.5f;      // fill at or above: marked
    float objective_max_threshold = 0.6f;  // the program's doubt band
    float objective_min_threshold = 0.4f;
    int binary_type = 0;
    int auto_expand_width = 100;
    int auto_expand_height = 100;
    int sheet_max_alignment = 200;  // search reach of an anchor, pixels at 200 dpi
    int min_success_landmark_region = 3;
    int min_patch_size = 10;
    int min_segment_length = 100;
    int min_texts_pixels = 10;
    int image_compression_ratio = 2;
};

LogicParams CurrentLogicParams();
