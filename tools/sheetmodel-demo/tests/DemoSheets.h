// Rendered answer sheets for the demo's test and benchmark: corner marks,
// 5 single-choice and 3 multiple-choice questions of 4 options, a Code 128
// barcode and a written-answer frame, at any resolution (scale 1 = 150 dpi).
#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace demosheets {

using Answers = std::vector<std::vector<int>>;  // per question the marked options, 0-based

// The key of the 8 questions, and the answers of a sheet that differs from it.
const Answers& KeyAnswers();
// Runs a program with an argument list (no shell); its output goes to `output`.
int RunProgram(std::vector<std::string> args, const std::filesystem::path& output);
// The barcode "K2026X" drawn by zint; empty when zint is missing.
cv::Mat Barcode(const std::filesystem::path& folder, double scale);
cv::Mat RenderSheet(double scale, const Answers& answers, const cv::Mat& barcode, bool written);
// Moved, turned about the centre, blurred and noisy.
cv::Mat Degrade(const cv::Mat& page, double dx, double dy, double degrees, double blur, double noise,
                unsigned seed);
// The demo's layout file for a page of that scale.
std::string LayoutText(double scale, cv::Size barcode);
// Writes the key file: single choice 2 marks, multiple choice 4 with 2 off per missed option.
bool WriteKey(const std::filesystem::path& path);
// Score of one question under the key's rules.
float ExpectedScore(int question, const std::vector<int>& marked);
// "[A,C]"-style answer text of marked options.
std::string AnswerText(const std::vector<int>& marked);

}  // namespace demosheets
