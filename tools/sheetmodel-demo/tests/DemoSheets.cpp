/*
 * Draws answer sheets at any scale, spoils them with shift, turn, blur and noise, and writes the
 * layout and key files that describe them to the engine. RenderSheet and LayoutText use the same
 * page coordinates at 150 dpi, turned into pixels by S, so a box or frame moved in one must be
 * moved in the other. The barcode is the exception: its real pixel size is passed to both.
 * KeyAnswers feeds WriteKey as well as ExpectedScore, which keeps the engine's key and the
 * expected scores in step.
 */
#include "DemoSheets.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "sheetmodel/engine/AnswerKeys.h"

// Passed to posix_spawn so that the child gets this process's environment.
extern char** environ;
namespace fs = std::filesystem;

namespace demosheets {

namespace {

// Rounds to the nearest pixel, each value on its own: at 200 dpi the scale is 4/3, so a width of
// 36 becomes 48 and a height of 22 becomes 29.
int S(double scale, double v) {
    return int(std::lround(v * scale));
}

// The first five questions stand 40 apart from 300 down, the other three from 600 down: q = 6, o =
// 2 has its corner at 300, 640 before scaling. The boxes of a question are 50 apart and 36 wide,
// which leaves a gap of 14.
cv::Rect Box(double scale, int q, int o) {
    const int top = q < 5 ? 300 + 40 * q : 600 + 40 * (q - 5);
    return cv::Rect(S(scale, 200 + 50 * o), S(scale, top), S(scale, 36), S(scale, 22));
}

}  // namespace

const Answers& KeyAnswers() {
    static const Answers key = {{0}, {2}, {1}, {3}, {0}, {0, 2}, {1}, {1, 2, 3}};
    return key;
}

// The arguments are taken by value because argv needs writable pointers into strings that live
// until the child has started. No search along PATH takes place, so args[0] must be a path.
int RunProgram(std::vector<std::string> args, const fs::path& output) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to the file; what the child writes to standard error still appears
    // on the caller's.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // Stays -1 when the program cannot be started, and that does not count as a normal exit, so
    // the result is -1, the same as for a child ended by a signal.
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

cv::Mat Barcode(const fs::path& folder, double scale) {
    const fs::path png = folder / "code.png";
    // Bars are drawn in whole steps of at least 1: scale 4/3 gives 1 and scale 2 gives 2. The
    // image therefore does not grow evenly with the page, and callers must use its real size.
    const std::string moduleScale = std::to_string(std::max(1, S(scale, 1)));
    if (RunProgram({"/usr/bin/zint", "-b", "20", "--filetype=png", "--scale=" + moduleScale, "--height=40",
                    "--notext", "-o", png.string(), "-d", "K2026X"},
                   folder / "zint.log") != 0)
        return {};
    return cv::imread(png.string(), cv::IMREAD_GRAYSCALE);
}

cv::Mat RenderSheet(double scale, const Answers& answers, const cv::Mat& barcode, bool written) {
    // An A4 page in white, 1240 by 1754 pixels at 150 dpi.
    cv::Mat page(S(scale, 1754), S(scale, 1240), CV_8UC1, cv::Scalar(255));
    for (cv::Point corner :
         {cv::Point(60, 60), cv::Point(1140, 60), cv::Point(60, 1654), cv::Point(1140, 1654)})
        cv::rectangle(page, cv::Rect(S(scale, corner.x), S(scale, corner.y), S(scale, 40), S(scale, 40)), 0,
                      cv::FILLED);
    cv::putText(page, "MID-TERM ANSWER SHEET", cv::Point(S(scale, 300), S(scale, 180)),
                cv::FONT_HERSHEY_SIMPLEX, 1.4 * scale, 0, S(scale, 3));
    for (int q = 0; q < 8; ++q) {
        cv::Rect first = Box(scale, q, 0);
        cv::putText(page, std::to_string(q + 1), cv::Point(S(scale, 140), first.y + S(scale, 18)),
                    cv::FONT_HERSHEY_PLAIN, 1.4 * scale, 0, S(scale, 2));
        for (int o = 0; o < 4; ++o) {
            cv::Rect box = Box(scale, q, o);
            cv::rectangle(page, box, 0, S(scale, 2));
            // Questions beyond the end of answers count as unmarked, so {} draws a blank sheet.
            // The reference keeps the temporary vector alive for the rest of the loop body.
            const auto& marked = q < int(answers.size()) ? answers[size_t(q)] : std::vector<int>{};
            if (std::find(marked.begin(), marked.end(), o) != marked.end()) {
                // The fill stays inside the outline: a box of 36 by 22 gets a patch of 28 by 14 at
                // scale 1, in dark grey rather than black.
                const int inset = S(scale, 4);
                cv::rectangle(
                    page,
                    cv::Rect(box.x + inset, box.y + inset, box.width - 2 * inset, box.height - 2 * inset), 40,
                    cv::FILLED);
            }
        }
    }
    // The target area has exactly the barcode's size and type, so copyTo writes into the page;
    // with another size or type it would allocate a new image and leave the page as it was.
    if (!barcode.empty())
        barcode.copyTo(page(cv::Rect(S(scale, 700), S(scale, 300), barcode.cols, barcode.rows)));
    cv::rectangle(page, cv::Rect(S(scale, 150), S(scale, 900), S(scale, 950), S(scale, 300)), 0, S(scale, 2));
    if (written)
        for (int i = 0; i < 6; ++i)
            cv::line(page, cv::Point(S(scale, 200 + 120 * i), S(scale, 1000)),
                     cv::Point(S(scale, 260 + 120 * i), S(scale, 1080)), 30, S(scale, 3));
    return page;
}

cv::Mat Degrade(const cv::Mat& page, double dx, double dy, double degrees, double blur, double noise,
                unsigned seed) {
    cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(page.cols / 2.f, page.rows / 2.f), degrees, 1.0);
    // Added to the finished matrix, so the page is turned about its centre first and then moved by
    // dx and dy along the image's own axes.
    turn.at<double>(0, 2) += dx;
    turn.at<double>(1, 2) += dy;
    cv::Mat out;
    // Areas uncovered by the move are filled with 255, the white of the paper, so no dark wedges
    // appear at the edges.
    cv::warpAffine(page, out, turn, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 255);
    if (blur > 0)
        cv::GaussianBlur(out, out, cv::Size(), blur);
    if (noise > 0) {
        // Signed 16-bit values hold negative noise and sums above 255; the way back to 8 bits
        // clips them, so 255 + 7 ends as 255. Noise comes after the blur, which would otherwise
        // smooth it away.
        cv::Mat n(out.size(), CV_16SC1);
        cv::theRNG().state = seed;
        cv::randn(n, 0, noise);
        out.convertTo(out, CV_16SC1);
        out += n;
        out.convertTo(out, CV_8UC1);
    }
    return out;
}

std::string LayoutText(double scale, cv::Size barcode) {
    auto r = [&](int l, int t, int w, int h) {
        return std::to_string(S(scale, l)) + " " + std::to_string(S(scale, t)) + " " +
               std::to_string(S(scale, w)) + " " + std::to_string(S(scale, h));
    };
    std::ostringstream text;
    // Each mark area is 5 wider on every side than the square drawn by RenderSheet, 50 against 40,
    // which leaves ME_RefineLocation an edge to find.
    for (cv::Point corner :
         {cv::Point(55, 55), cv::Point(1135, 55), cv::Point(55, 1649), cv::Point(1135, 1649)})
        text << "mark " << r(corner.x, corner.y, 50, 50) << "\n";
    // The area runs from 190 to 397 across, around boxes that reach from 200 to 386. The numbers
    // before it follow the order in which the demo reads a block line: first question 1, 5
    // questions, 4 options.
    text << "block 1 0 0 1 5 4 1 " << r(190, 290, 207, 203) << "\n";
    text << "block 2 8 0 6 3 4 1 " << r(190, 590, 207, 123) << "\n";
    // The barcode size is already in pixels, so only the margin of 10 on each side is scaled.
    text << "block 3 5 1 0 1 0 0 " << S(scale, 690) << " " << S(scale, 290) << " "
         << barcode.width + S(scale, 20) << " " << barcode.height + S(scale, 20) << "\n";
    text << "block 4 1 0 21 1 0 0 " << r(150, 900, 950, 300) << "\n";
    return text.str();
}

bool WriteKey(const fs::path& path) {
    KeyData key;
    KeyDataInit(&key);
    for (int q = 0; q < 8; ++q) {
        KeyItem item;
        KeyItemInit(&item);
        item.QuestionID = q + 1;
        item.QuestionType = 1;
        item.FullScore = q < 5 ? 2 : 4;
        item.PartScore = q < 5 ? 0 : 2;
        const auto& options = KeyAnswers()[size_t(q)];
        item.KeyOptionNum = int(options.size());
        item.KeyOptions = static_cast<int*>(malloc(sizeof(int) * options.size()));
        for (size_t k = 0; k < options.size(); ++k)
            item.KeyOptions[k] = options[k] + 1;
        // Options in the key file count from 1: the key {0, 2} of question 6 is stored as 1 and 3.
        KeyDataAddItem(&key, &item);
        KeyItemFree(&item);
    }
    const bool ok = KeyDataFileSave(&key, path.c_str()) == 1;
    KeyDataFree(&key);
    return ok;
}

float ExpectedScore(int q, const std::vector<int>& marked) {
    const auto& right = KeyAnswers()[size_t(q)];
    const float full = q < 5 ? 2 : 4, part = q < 5 ? 0 : 2;
    int missed = 0, wrong = 0;
    for (int o = 0; o < 4; ++o) {
        const bool isKey = std::find(right.begin(), right.end(), o) != right.end();
        const bool isMarked = std::find(marked.begin(), marked.end(), o) != marked.end();
        missed += isKey && !isMarked;
        wrong += !isKey && isMarked;
    }
    // One wrong mark or no right one gives nothing. For question 8 with key {1, 2, 3}, marking {2,
    // 3} misses one and scores 4 - 2 = 2. The test for a right mark is what gives a blank
    // single-choice question 0, as its deduction per missed option is 0.
    const float score = wrong == 0 && int(right.size()) - missed > 0 ? full - float(missed) * part : 0;
    return std::max(score, 0.f);
}

std::string AnswerText(const std::vector<int>& marked) {
    std::string text = "[";
    // A comma is set only once something follows the bracket: {} gives "[]" and {0, 2} gives
    // "[A,C]". Options keep the order they are passed in.
    for (int o : marked)
        text += std::string(text.size() > 1 ? "," : "") + char('A' + o);
    return text + "]";
}

}  // namespace demosheets
