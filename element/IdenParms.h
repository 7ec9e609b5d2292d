// CIdenParms: the recognition parameter record. One instance lives for the
// whole run; the recognition library owns it and reads it in this layout, so
// the order, the widths (one byte per flag, 32 bits per int and float, one
// CString per text) and the natural alignment of the fields are fixed. Each
// field is named after its config.ini key; the defaults are the constructor's
// (config.ini reading has its own defaults for a few keys).
#pragma once

#include "afx/cstring.h"

class CIdenParms {
public:
    CIdenParms();
    CIdenParms(const CIdenParms& other);
    CIdenParms& operator=(const CIdenParms& other);
    ~CIdenParms();

    bool absent_flag = true;
    bool recover_flag = false;
    bool selective_flag = true;
    float objective_entry_value = 0.4f;
    float objective_single_gap_value = 0.1f;
    float objective_mult_gap_value = 0.5f;
    int image_compression_ratio = 2;
    CString image_save_as_format = "jpg";
    int compression_count = 20;
    int min_success_deskewing_region = 1;
    int min_success_landmark_region = 3;
    int min_success_snapshot_region = 1;
    int max_template_page_count = 6;
    int max_AB_type_count = 4;
    int binary_type = 0;
    int extra_number = 0;        // not in config.ini
    CString extra_code = "001";  // not in config.ini; recognition keeps the current centre number here
    int RGB_RED = 238;
    int RGB_GREEN = 250;
    int RGB_BLUE = 238;
    int auto_expand_width = 100;
    int auto_expand_height = 100;
    int sheet_max_alignment = 200;
    float line_deskewing_threshold = 10.0f;
    int min_image_size = 100;
    int max_image_size = 0;
    float resize_factor = 1.0f;
    float segment_length_threshold = 0.5f;
    int min_patch_size = 10;
    float min_patch_threshold = 0.8f;
    int patch_size_difference_threshold = 3;
    int segment_threshold = 100;
    int min_segment_length = 100;
    int min_segment_gap = 50;
    float skewing_high_threshold = 0.0f;
    float skewing_low_threshold = 0.0f;
    int max_texts_size = 100;
    int min_texts_pixels = 10;
    float min_texts_matching_score = 0.5f;
    float min_bar_threshold = 0.6f;
    int bar_scoring_range = 2;
    int min_bar_width = 10;
    int min_bar_height = 5;
    float min_bar_gap = 0.1f;
    float min_bar_percentage = 0.05f;
    int patch_scoring_range = 5;
    float objective_threshold = 0.5f;
    float objective_max_threshold = 0.6f;
    float objective_min_threshold = 0.4f;
    int frame_corner_pixels = 8;
    int max_digit_stroke_width = 8;
    int min_digit_width = 15;
    int min_digit_height = 20;
    int max_digit_expansion = 12;
    int min_digit_landmark_gap = 10;
    float min_digit_gap = 0.25f;
    float c8_segment_max_threshold = 0.8f;
    float c8_segment_min_threshold = 0.2f;
    float c8_digit_max_threshold = 1.5f;
    float c8_threshold_one_high = 0.9f;
    float c8_threshold_one_low = 0.3f;
    int max_snapshot_offset = 150;
    int snapshot_matching_radius = 1;
    float min_snapshot_matching_ratio = 0.8f;
};

static_assert(sizeof(bool) == 1 && sizeof(int) == 4 && sizeof(float) == 4, "CIdenParms field widths");
