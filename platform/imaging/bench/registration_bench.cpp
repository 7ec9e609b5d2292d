// Registration accuracy and speed on rendered pages at 200 and 300 dpi:
// random shifts (and small turns, blur, noise), both location types, and
// deskewing. Prints the mean and worst error and the time per page.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "../tests/PageRenderer.h"
#include "platform/imaging/Deskew.h"
#include "platform/imaging/Registration.h"

using namespace imaging;
using Clock = std::chrono::steady_clock;

namespace {

// The view borrows the matrix's pixels and carries no row step, so the matrix must outlive it and
// have no gaps between rows.
PixelView View(const cv::Mat& m) {
    return {m.data, m.cols, m.rows, m.channels()};
}

// Failed searches count towards the time per page but not towards the mean or worst error, so the
// failure count must be read beside them.
struct Tally {
    const char* name;
    int trials = 0, failures = 0, over1px = 0;
    double sumError = 0, worst = 0, seconds = 0;
    void Add(const std::optional<cv::Point2d>& found, double dx, double dy, double elapsed) {
        ++trials;
        seconds += elapsed;
        if (!found) {
            ++failures;
            return;
        }
        // The straight-line distance from the true shift: off by 1.2 and 1.6 pixels gives an error
        // of 2.0, which also counts as over one pixel.
        double error = std::hypot(found->x - dx, found->y - dy);
        sumError += error;
        worst = std::max(worst, error);
        over1px += error > 1.0;
    }
    void Print(int dpi) const {
        // With no success the mean prints as zero instead of dividing by zero. The time divides by
        // trials, so Print needs at least one Add before it.
        int ok = trials - failures;
        std::printf(
            "%3d dpi %-16s %4d pages  failed %d  mean error %.3f px  worst %.3f px  >1px %d  %.1f ms/page\n",
            dpi, name, trials, failures, ok ? sumError / ok : 0.0, worst, over1px, 1000 * seconds / trials);
    }
};

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    std::mt19937 rng(2026);
    std::uniform_real_distribution<double> shift(-25, 25), turn(-0.15, 0.15), blur(0, 1.2);
    for (int dpi : {200, 300}) {
        // A4 in inches, about 1654 x 2338 pixels at 200 dpi.
        const int width = int(8.27 * dpi), height = int(11.69 * dpi);
        pagetest::RenderedPage model = pagetest::RenderPage(width, height, false);
        pagetest::RenderedPage filled = pagetest::RenderPage(width, height, true);
        std::vector<int> marks;
        for (const auto& m : model.marks)
            marks.insert(marks.end(), m.begin(), m.end());
        // MakeReference refuses any size but the page's integer third, so these divisions must
        // match its own.
        cv::Mat plain(height / 3, width / 3, CV_8UC1), edges(height / 3, width / 3, CV_8UC1);
        MakeReference(View(model.grey), ReferenceKind::Plain, plain.data, plain.cols, plain.rows);
        MakeReference(View(model.grey), ReferenceKind::Edges, edges.data, edges.cols, edges.rows);
        Tally byMarks{"marks"}, byPlain{"reference type 1"}, byEdges{"reference type 2"};
        for (int i = 0; i < 40; ++i) {
            // Shifts are rounded to quarter pixels, 3.14 becoming 3.25, so the searches are also
            // tested between whole pixels.
            double dx = std::round(shift(rng) * 4) / 4, dy = std::round(shift(rng) * 4) / 4;
            // The sheet comes from the filled page while marks and references come from the
            // unfilled one, as with a real answer sheet. It is made before the clock starts, so
            // rendering is not timed.
            cv::Mat sheet =
                pagetest::Degrade(pagetest::Transform(filled.grey, dx, dy, turn(rng)), blur(rng), 5, i);
            auto start = Clock::now();
            // Four rectangles, sixteen integers in all, in the order RenderPage lists them.
            auto found = FindMarkOffset(View(sheet), marks.data(), 4);
            byMarks.Add(found, dx, dy, Since(start));
            start = Clock::now();
            found = FindReferenceOffset(View(plain), ReferenceKind::Plain, View(sheet));
            byPlain.Add(found, dx, dy, Since(start));
            start = Clock::now();
            found = FindReferenceOffset(View(edges), ReferenceKind::Edges, View(sheet));
            byEdges.Add(found, dx, dy, Since(start));
        }
        byMarks.Print(dpi);
        byPlain.Print(dpi);
        byEdges.Print(dpi);

        double worstResidual = 0, seconds = 0;
        int pages = 0;
        for (double degrees : {-3.0, -1.0, -0.4, 0.7, 1.0, 2.0}) {
            cv::Mat turned = pagetest::Transform(filled.grey, 0, 0, degrees);
            auto start = Clock::now();
            double found = EstimateSkewDegrees(turned);
            seconds += Since(start);
            ++pages;
            // The estimate is the rotation that undoes the turn, so its sign is opposite and a
            // perfect result sums to zero: a turn of 1.0 found as -0.98 leaves 0.02.
            worstResidual = std::max(worstResidual, std::abs(found + degrees));
        }
        std::printf(
            "%3d dpi deskew angle      %4d pages  worst residual %.3f degrees  %.1f ms/page (estimate)\n",
            dpi, pages, worstResidual, 1000 * seconds / pages);
    }
    return 0;
}
