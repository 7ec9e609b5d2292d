// Drawing, filling and scanning the designs; see SheetDesigns.h.
#include "SheetDesigns.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <string>

#include "logic/KarveloLogic.h"

namespace sheetdesigns {

double Px(double mm) {
    return mm * kDrawDpi / 25.4;
}

namespace {

constexpr int kShift = 4;  // sub-pixel bits of the drawing calls
constexpr double kSub = 1 << kShift;

cv::Point Sub(double xmm, double ymm) {
    return {cvRound(Px(xmm) * kSub), cvRound(Px(ymm) * kSub)};
}

}  // namespace

cv::Rect2d BubbleMm(const BlockDesign& b, int item, int option) {
    const int col = b.across ? option : item, row = b.across ? item : option;
    return {b.x + col * b.pitchX, b.y + row * b.pitchY, b.w, b.h};
}

cv::Rect2d BlockAreaMm(const BlockDesign& b) {
    const cv::Rect2d last = BubbleMm(b, b.items - 1, b.options - 1);
    const double right = last.br().x + (b.shape == Bubble::BoxWithText ? 14.0 : 0.0);
    const double left = b.across ? 7.0 : 2.0, top = b.across ? 2.0 : 6.0;
    return {b.x - left, b.y - top, right + 2.0 - (b.x - left), last.br().y + 2.0 - (b.y - top)};
}

namespace {

char Label(const BlockDesign& b, int option) {
    return static_cast<char>((b.digits ? '0' : 'A') + option);
}

constexpr int kTextFace = cv::FONT_HERSHEY_SIMPLEX;

// A text of cap height capMm centred on (cx, cy) mm, or starting at cx.
void Text(cv::Mat& page, const std::string& s, double cx, double cy, double capMm, int grey, double strokeMm,
          bool fromLeft = false) {
    const int face = kTextFace;
    const int base = cv::getTextSize("H", face, 1.0, 1, nullptr).height;
    const double scale = Px(capMm) / base;
    const int thick = std::max(1, cvRound(Px(strokeMm)));
    int baseline = 0;
    const cv::Size size = cv::getTextSize(s, face, scale, thick, &baseline);
    cv::putText(page, s,
                {cvRound(Px(cx) - (fromLeft ? 0.0 : size.width / 2.0)), cvRound(Px(cy) + size.height / 2.0)},
                face, scale, cv::Scalar(grey), thick, cv::LINE_AA);
}

// A letter printed alone: its cap height and stroke, mm.
double LetterCapMm(const cv::Rect2d& r) {
    return std::min(r.height * 0.8, 3.2);
}
constexpr double kLetterStrokeMm = 0.2;

}  // namespace

cv::Rect2d GlyphMm(const BlockDesign& b, int item, int option) {
    // Drawn as the page draws it, 1 mm in from a scratch page's edge.
    const cv::Rect2d r = BubbleMm(b, item, option);
    cv::Mat scratch(cvCeil(Px(r.height + 2)), cvCeil(Px(r.width + 2)), CV_8U, cv::Scalar(255));
    Text(scratch, std::string(1, Label(b, option)), r.width / 2 + 1, r.height / 2 + 1, LetterCapMm(r), 0,
         kLetterStrokeMm);
    cv::Mat ink;
    cv::threshold(scratch, ink, 128, 1, cv::THRESH_BINARY_INV);
    const cv::Rect box = cv::boundingRect(ink);
    const double mm = 25.4 / kDrawDpi;
    return {r.x - 1 + box.x * mm, r.y - 1 + box.y * mm, box.width * mm, box.height * mm};
}

namespace {

void DrawBubble(cv::Mat& page, const Design& d, const BlockDesign& b, const cv::Rect2d& r, char label) {
    const int t = std::max(1, cvRound(Px(d.lineMm)));
    const double half = t / 2.0 * 25.4 / kDrawDpi;  // the outline lies inside the bubble's box
    const cv::Scalar ink(d.grey);
    const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    const double letterMm = std::min(r.height * 0.55, 2.6);
    switch (b.shape) {
        case Bubble::Circle:
        case Bubble::Ellipse:
            cv::ellipse(
                page, Sub(cx, cy),
                cv::Size(cvRound(Px(r.width / 2 - half) * kSub), cvRound(Px(r.height / 2 - half) * kSub)), 0,
                0, 360, ink, t, cv::LINE_AA, kShift);
            Text(page, std::string(1, label), cx, cy, letterMm, d.grey, 0.12);
            break;
        case Bubble::RoundedBox:
        case Bubble::BoxWithText: {
            const double rad = b.shape == Bubble::RoundedBox ? std::min(r.width, r.height) * 0.3 : 0.0;
            std::vector<cv::Point> poly;
            const double x0 = r.x + half, y0 = r.y + half, x1 = r.br().x - half, y1 = r.br().y - half;
            const cv::Point2d corners[4] = {
                {x1 - rad, y0 + rad}, {x1 - rad, y1 - rad}, {x0 + rad, y1 - rad}, {x0 + rad, y0 + rad}};
            for (int k = 0; k < 4; ++k)
                for (int s = 0; s <= 6; ++s) {
                    const double a = (k - 1) * CV_PI / 2 + s * CV_PI / 12;
                    poly.push_back(Sub(corners[k].x + rad * std::cos(a), corners[k].y + rad * std::sin(a)));
                }
            cv::polylines(page, poly, true, ink, t, cv::LINE_AA, kShift);
            if (b.shape == Bubble::RoundedBox)
                Text(page, std::string(1, label), cx, cy, letterMm, d.grey, 0.12);
            else
                Text(page, std::string("Answer ") + label, r.br().x + 1.5, cy, 2.2, 40, 0.15, true);
            break;
        }
        case Bubble::Brackets: {
            const double serif = std::max(0.8, r.width * 0.22);
            for (const int side : {0, 1}) {
                const double x = side == 0 ? r.x + half : r.br().x - half, in = side == 0 ? serif : -serif;
                const std::vector<cv::Point> p = {Sub(x + in, r.y + half), Sub(x, r.y + half),
                                                  Sub(x, r.br().y - half), Sub(x + in, r.br().y - half)};
                cv::polylines(page, p, false, ink, t, cv::LINE_AA, kShift);
            }
            Text(page, std::string(1, label), cx, cy, letterMm, d.grey, 0.15);
            break;
        }
        case Bubble::Letter:
            Text(page, std::string(1, label), cx, cy, LetterCapMm(r), d.grey, kLetterStrokeMm);
            break;
    }
}

}  // namespace

std::vector<cv::Rect2d> CornerMarksMm(const Design& d) {
    const double m = d.markMm, e = d.edgeMm;
    return {{e, e, m, m},
            {d.pageW - e - m, e, m, m},
            {e, d.pageH - e - m, m, m},
            {d.pageW - e - m, d.pageH - e - m, m, m}};
}

namespace {

// The blank page's print: the bubbles with their letters, the rest, or both.
cv::Mat DrawPrint(const Design& d, bool bubbles, bool rest) {
    cv::Mat page(cvRound(Px(d.pageH)), cvRound(Px(d.pageW)), CV_8U, cv::Scalar(255));
    if (rest) {
        const double m = d.markMm, e = d.edgeMm;
        for (const cv::Rect2d& box : CornerMarksMm(d)) {
            const cv::Point2d c = box.tl();
            switch (d.corner) {
                case Corner::Square:
                    cv::rectangle(page, Sub(c.x, c.y), Sub(c.x + m, c.y + m) - cv::Point(1, 1), cv::Scalar(0),
                                  cv::FILLED, cv::LINE_AA, kShift);
                    break;
                case Corner::Disc:
                    cv::circle(page, Sub(c.x + m / 2, c.y + m / 2), cvRound(Px(m / 2) * kSub), cv::Scalar(0),
                               cv::FILLED, cv::LINE_AA, kShift);
                    break;
                case Corner::Triangle: {
                    const std::vector<cv::Point> tri = {Sub(c.x, c.y + m), Sub(c.x + m / 2, c.y),
                                                        Sub(c.x + m, c.y + m)};
                    cv::fillConvexPoly(page, tri, cv::Scalar(0), cv::LINE_AA, kShift);
                    break;
                }
            }
        }
        Text(page, std::string("Test paper ") + d.name, d.pageW / 2, e + 8, 4.0, 30, 0.35);
    }
    for (const BlockDesign& b : d.blocks) {
        if (b.tint && rest)
            for (int i = 1; i < b.items; i += 2) {
                const cv::Rect2d first = BubbleMm(b, i, 0), last = BubbleMm(b, i, b.options - 1);
                const cv::Rect2d band = b.across ? cv::Rect2d(first.x - 8, first.y - 0.8,
                                                              last.br().x - first.x + 10, first.height + 1.6)
                                                 : cv::Rect2d(first.x - 0.8, first.y - 5, first.width + 1.6,
                                                              last.br().y - first.y + 6);
                cv::rectangle(page, Sub(band.x, band.y), Sub(band.br().x, band.br().y), cv::Scalar(222),
                              cv::FILLED, cv::LINE_8, kShift);
            }
        for (int i = 0; i < b.items; ++i) {
            const cv::Rect2d first = BubbleMm(b, i, 0);
            const std::string number = std::to_string(i + 1);
            if (rest && b.across)
                Text(page, number, first.x - 4.0, first.y + first.height / 2, 2.4, 20, 0.2);
            else if (rest)
                Text(page, number, first.x + first.width / 2, first.y - 3.0, 2.4, 20, 0.2);
            for (int o = 0; bubbles && o < b.options; ++o)
                DrawBubble(page, d, b, BubbleMm(b, i, o), Label(b, o));
        }
    }
    return page;
}

}  // namespace

cv::Mat DrawBlank(const Design& d, Ink ink) {
    if (ink == Ink::Grey)
        return DrawPrint(d, true, true);
    // A coloured ink takes away part of each channel's light where a grey
    // one of the same darkness takes it all (BGR): blue lets most of the
    // blue through, red most of the red. Inks lie over each other.
    const cv::Vec3d absorbs = ink == Ink::Blue ? cv::Vec3d(0.15, 0.55, 0.95) : cv::Vec3d(0.9, 0.85, 0.1);
    const cv::Mat rest = DrawPrint(d, false, true), bubbles = DrawPrint(d, true, false);
    cv::Mat page(rest.size(), CV_8UC3);
    page.forEach<cv::Vec3b>([&](cv::Vec3b& px, const int* at) {
        const double dark = 1.0 - bubbles.at<uchar>(at[0], at[1]) / 255.0;
        const double under = rest.at<uchar>(at[0], at[1]);
        for (int c = 0; c < 3; ++c)
            px[c] = cv::saturate_cast<uchar>(under * (1.0 - absorbs[c] * dark));
    });
    return page;
}

cv::Mat ToDpi(const cv::Mat& page300, const Design& d, int dpi) {
    if (dpi == 0)
        dpi = d.dpi;
    cv::Mat out;
    cv::resize(page300, out, cv::Size(cvRound(d.pageW * dpi / 25.4), cvRound(d.pageH * dpi / 25.4)), 0, 0,
               cv::INTER_AREA);
    return out;
}

cv::Rect AtDpi(const cv::Rect2d& mm, int dpi) {
    const double s = dpi / 25.4;
    const int x0 = cvRound(mm.x * s), y0 = cvRound(mm.y * s);
    return {x0, y0, cvRound(mm.br().x * s) - x0, cvRound(mm.br().y * s) - y0};
}

const char* FillName(Fill f) {
    static const char* names[] = {"pencil",  "pen",       "tick",       "cross",     "ring",
                                  "blob",    "scribble",  "spill",      "ringround", "dash",
                                  "bigtick", "glyphblot", "glyphcross", "erased"};
    return names[static_cast<int>(f)];
}

namespace {

// What a hand draws with: a pen's dark, even line, or a pencil's grainy one.
struct Tool {
    bool pencil;
    double widthMm;
};

Tool PickTool(std::mt19937& rng, double pencilShare = 0.5) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const bool pencil = u(rng) < pencilShare;
    return {pencil, pencil ? 0.5 + 0.3 * u(rng) : 0.3 + 0.2 * u(rng)};
}

// Where the mark near r (mm) is drawn: r and reach mm round it, in pixels.
struct Canvas {
    cv::Rect box;
    cv::Mat cover;  // how much of each pixel the tool covers, 0-255

    Canvas(const cv::Mat& layer, const cv::Rect2d& r, double reach)
        : box(cv::Rect(cvFloor(Px(r.x - reach)), cvFloor(Px(r.y - reach)), cvCeil(Px(r.width + 2 * reach)),
                       cvCeil(Px(r.height + 2 * reach))) &
              cv::Rect(0, 0, layer.cols, layer.rows)),
          cover(box.size(), CV_8U, cv::Scalar(0)) {}
    cv::Point At(double xmm, double ymm) const { return Sub(xmm, ymm) - box.tl() * kSub; }
    // A line through points (mm) of the tool's width.
    void Line(const std::vector<cv::Point2d>& mm, const Tool& t) {
        std::vector<cv::Point> p;
        for (const cv::Point2d& q : mm)
            p.push_back(At(q.x, q.y));
        cv::polylines(cover, p, false, cv::Scalar(255), std::max(1, cvRound(Px(t.widthMm))), cv::LINE_AA,
                      kShift);
    }
    void Shape(const std::vector<cv::Point2d>& mm) {
        std::vector<cv::Point> p;
        for (const cv::Point2d& q : mm)
            p.push_back(At(q.x, q.y));
        cv::fillPoly(cover, std::vector<std::vector<cv::Point>>{p}, cv::Scalar(255), cv::LINE_AA, kShift);
    }
    // Lays the covered pixels on the layer, keeping the darker: a pen's ink
    // nearly even, a pencil's grain uneven and lighter.
    void Lay(cv::Mat& layer, bool pencil, std::mt19937& rng) const {
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        cv::Mat tone(box.size(), CV_32F);
        if (pencil)
            cv::randn(tone, 95 + 15 * u(rng), 28);
        else
            cv::randn(tone, 40 + 10 * u(rng), 5);
        cv::Mat weight;
        cover.convertTo(weight, CV_32F, 1.0 / 255);
        cv::Mat out = 255.0f - (255.0f - cv::max(cv::min(tone, 255.0f), 0.0f)).mul(weight);
        cv::Mat out8;
        out.convertTo(out8, CV_8U);
        cv::Mat at = layer(box);
        cv::min(at, out8, at);
    }
};

// A line from a to b (mm) as a hand draws it: bent a little, in steps.
std::vector<cv::Point2d> HandLine(cv::Point2d a, cv::Point2d b, double wobbleMm, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const cv::Point2d along = b - a;
    const double len = std::max(1e-6, std::hypot(along.x, along.y));
    const cv::Point2d across(-along.y / len, along.x / len);
    const double bow = wobbleMm * u(rng);
    std::vector<cv::Point2d> p;
    const int steps = 8;
    for (int k = 0; k <= steps; ++k) {
        const double t = double(k) / steps;
        p.push_back(a + along * t +
                    across * (bow * 4 * t * (1 - t) + 0.25 * wobbleMm * u(rng) * (k % steps != 0)));
    }
    return p;
}

// Pen and pencil marks beyond the usual ones, drawn into layer at r (mm).
void DrawOtherFill(cv::Mat& layer, const cv::Rect2d& r, Fill f, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double s = std::min(r.width, r.height);
    const cv::Point2d c(r.x + r.width / 2 + 0.06 * s * (u(rng) - 0.5),
                        r.y + r.height / 2 + 0.06 * s * (u(rng) - 0.5));
    const double rx = r.width / 2, ry = r.height / 2;
    // A closed outline round c of radii (ax, ay), wavering by wave (a share).
    auto loop = [&](double ax, double ay, double wave, double from, double sweep) {
        std::vector<cv::Point2d> p;
        const double phase = 6.3 * u(rng), phase2 = 6.3 * u(rng);
        const int n = 48;
        for (int k = 0; k <= n; ++k) {
            const double a = from + sweep * k / n;
            const double m = 1 + wave * (0.6 * std::sin(2 * a + phase) + 0.4 * std::sin(3 * a + phase2));
            p.emplace_back(c.x + ax * m * std::cos(a), c.y + ay * m * std::sin(a));
        }
        return p;
    };
    switch (f) {
        case Fill::Blob: {
            // A third to a half of the inside, about the middle.
            const double k = std::sqrt(0.3 + 0.2 * u(rng)) * 0.92;
            Canvas cv(layer, r, 0.5);
            cv.Shape(loop(rx * k, ry * k, 0.08, 0, 2 * CV_PI));
            cv.Lay(layer, u(rng) < 0.7, rng);
            break;
        }
        case Fill::Scribble: {
            // Zigzag strokes across the inside, far enough apart to leave paper between.
            const Tool t = PickTool(rng, 0.6);
            const double gap = t.widthMm * (1.3 + 0.9 * u(rng));  // stroke to stroke
            const int n = std::clamp(cvRound(1.7 * std::min(rx, ry) / gap), 3, 10);
            const double a = CV_PI * u(rng), ca = std::cos(a), sa = std::sin(a);
            const double reach = 0.82 + 0.08 * u(rng);
            std::vector<cv::Point2d> p;
            for (int k = 0; k <= n; ++k) {
                const double x = -1 + 2.0 * k / n,
                             y = (k % 2 ? 1 : -1) * std::sqrt(std::max(0.05, 1 - x * x));
                const double jx = 0.08 * (u(rng) - 0.5), jy = 0.1 * (u(rng) - 0.5);
                const double ex = (x + jx) * reach, ey = (y + jy) * reach;
                p.emplace_back(c.x + rx * (ex * ca - ey * sa), c.y + ry * (ex * sa + ey * ca));
            }
            Canvas cv(layer, r, 0.5);
            cv.Line(p, t);
            cv.Lay(layer, t.pencil, rng);
            break;
        }
        case Fill::Spill: {
            // The bubble filled to its outline, and past it on one side by a
            // pen's width or more, short of the next bubble.
            const double by = std::min(0.35 + 0.55 * u(rng), 0.25 * s), a = 2 * CV_PI * u(rng);
            Canvas cv(layer, r, 1.2);
            const double k = 0.96 + 0.06 * u(rng);
            cv.Shape(loop(rx * k, ry * k, 0.03, 0, 2 * CV_PI));
            const cv::Point2d off(by * std::cos(a), by * std::sin(a));
            std::vector<cv::Point2d> past = loop(rx * 0.8, ry * 0.8, 0.05, 0, 2 * CV_PI);
            for (cv::Point2d& q : past)
                q += off;
            cv.Shape(past);
            cv.Lay(layer, u(rng) < 0.5, rng);
            break;
        }
        case Fill::RingRound: {
            // A ring round the whole bubble, a little outside its outline,
            // its ends overlapping or short of meeting.
            const Tool t = PickTool(rng, 0.3);
            const double out = 0.2 + 0.4 * u(rng) + t.widthMm / 2;
            Canvas cv(layer, r, 1.5);
            cv.Line(loop(rx + out, ry + out, 0.04, 2 * CV_PI * u(rng), CV_PI * (1.85 + 0.3 * u(rng))), t);
            cv.Lay(layer, t.pencil, rng);
            break;
        }
        case Fill::Dash: {
            // One short line across the middle, near level, from half the
            // bubble's width to its outline.
            const Tool t = PickTool(rng, 0.5);
            const double a = 0.2 * (u(rng) - 0.5), half = r.width * (0.25 + 0.23 * u(rng));
            const cv::Point2d d(half * std::cos(a), half * std::sin(a));
            Canvas cv(layer, r, 0.6);
            cv.Line(HandLine(c - d, c + d, 0.1, rng), t);
            cv.Lay(layer, t.pencil, rng);
            break;
        }
        case Fill::BigTick: {
            // A tick one and a half to twice the bubble's size, bent about
            // its lower middle, its long arm running out past the top right.
            const Tool t = PickTool(rng, 0.4);
            const double k = s * (1.4 + 0.6 * u(rng));
            const cv::Point2d bend = c + cv::Point2d(-0.1 * k, 0.2 * k);
            const cv::Point2d start = bend + cv::Point2d(-0.25 * k, -0.3 * k * (0.8 + 0.4 * u(rng)));
            const cv::Point2d end = bend + cv::Point2d(0.5 * k, -0.75 * k * (0.9 + 0.2 * u(rng)));
            std::vector<cv::Point2d> p = HandLine(start, bend, 0.1, rng);
            const std::vector<cv::Point2d> second = HandLine(bend, end, 0.15, rng);
            p.insert(p.end(), second.begin() + 1, second.end());
            Canvas cv(layer, r, 1.5 * k);
            cv.Line(p, t);
            cv.Lay(layer, t.pencil, rng);
            break;
        }
        case Fill::GlyphBlot: {
            // A blot over a letter printed alone (r its own box), 0.75 to
            // 1.15 times the box across and down, in pencil or pen.
            const bool pencil = u(rng) < 0.5;
            const double kx = 0.75 + 0.4 * u(rng), ky = 0.75 + 0.4 * u(rng);
            Canvas cv(layer, r, 1.0);
            cv.Shape(loop(rx * kx, ry * ky, 0.05, 0, 2 * CV_PI));
            cv.Lay(layer, pencil, rng);
            break;
        }
        case Fill::GlyphCross: {
            // A cross within a letter printed alone's own box (r), corner to
            // corner, short of them by up to a tenth of the box.
            const Tool t = PickTool(rng, 0.5);
            Canvas cv(layer, r, 1.0);
            for (const int k : {0, 1}) {
                const double inX = 0.1 * r.width * u(rng), inY = 0.1 * r.height * u(rng);
                const double outX = 0.1 * r.width * u(rng), outY = 0.1 * r.height * u(rng);
                const cv::Point2d a(r.x + inX, k ? r.br().y - inY : r.y + inY);
                const cv::Point2d b(r.br().x - outX, k ? r.y + outY : r.br().y - outY);
                cv.Line(HandLine(a, b, 0.1, rng), t);
            }
            cv.Lay(layer, t.pencil, rng);
            break;
        }
        case Fill::Erased: {
            // A pencil fill rubbed out: a faint, uneven residue, smeared
            // along the rubbing past the bubble, the print left as it was.
            const double a = CV_PI * u(rng), reach = 0.4 * s;
            Canvas cv(layer, r, reach + 0.5);
            const double k = 0.8 + 0.15 * u(rng);
            cv.Shape(loop(rx * k, ry * k, 0.06, 0, 2 * CV_PI));
            cv::Mat residue;
            cv.cover.convertTo(residue, CV_32F, (0.1 + 0.09 * u(rng)) / 255);
            cv::Mat smear(cv.box.size(), CV_8U, cv::Scalar(0));
            const cv::Point2d d((rx + reach) * std::cos(a), (ry + reach) * std::sin(a));
            cv::line(smear, cv.At(c.x - d.x, c.y - d.y), cv.At(c.x + d.x, c.y + d.y), cv::Scalar(255),
                     std::max(1, cvRound(Px(0.7 * s))), cv::LINE_AA, kShift);
            cv::Mat smearF;
            smear.convertTo(smearF, CV_32F, (0.04 + 0.05 * u(rng)) / 255);
            residue = cv::max(residue, smearF);
            cv::Mat grain(cv.box.size(), CV_32F);
            cv::randn(grain, 1.0, 0.35);
            residue = residue.mul(cv::max(grain, 0.0f));
            cv::GaussianBlur(residue, residue, cv::Size(), Px(0.15));
            cv::Mat out;
            cv::Mat(255.0f * (1.0f - cv::min(residue, 1.0f))).convertTo(out, CV_8U);
            cv::Mat at = layer(cv.box);
            cv::min(at, out, at);
            break;
        }
        default:
            break;
    }
}

}  // namespace

void DrawFill(cv::Mat& layer, const cv::Rect2d& r, Fill f, std::mt19937& rng) {
    if (f > Fill::Ring) {
        DrawOtherFill(layer, r, f, rng);
        return;
    }
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    const double s = std::min(r.width, r.height);
    switch (f) {
        case Fill::Pencil: {
            // Soft pencil: an uneven ellipse not quite reaching the outline.
            const cv::Rect box = cv::Rect(cvFloor(Px(r.x)) - 2, cvFloor(Px(r.y)) - 2, cvCeil(Px(r.width)) + 4,
                                          cvCeil(Px(r.height)) + 4) &
                                 cv::Rect(0, 0, layer.cols, layer.rows);
            cv::Mat mask(box.size(), CV_8U, cv::Scalar(0));
            cv::ellipse(mask, Sub(cx + 0.08 * s * u(rng), cy + 0.08 * s * u(rng)) - box.tl() * kSub,
                        cv::Size(cvRound(Px(r.width * (0.40 + 0.04 * u(rng))) * kSub),
                                 cvRound(Px(r.height * (0.40 + 0.04 * u(rng))) * kSub)),
                        8 * u(rng), 0, 360, cv::Scalar(255), cv::FILLED, cv::LINE_AA, kShift);
            cv::Mat grain(box.size(), CV_8U);
            cv::randn(grain, 95 + 15 * u(rng), 28);
            cv::Mat at = layer(box);
            grain.copyTo(at, mask);
            break;
        }
        case Fill::Pen:
            // A pen fill spilling a little over the outline.
            cv::ellipse(layer, Sub(cx + 0.05 * s * u(rng), cy + 0.05 * s * u(rng)),
                        cv::Size(cvRound(Px(r.width * 0.56) * kSub), cvRound(Px(r.height * 0.56) * kSub)), 0,
                        0, 360, cv::Scalar(35), cv::FILLED, cv::LINE_AA, kShift);
            break;
        case Fill::Tick: {
            const std::vector<cv::Point> p = {Sub(r.x + 0.1 * r.width, cy),
                                              Sub(r.x + 0.4 * r.width, r.br().y - 0.05 * r.height),
                                              Sub(r.br().x + 0.1 * r.width, r.y - 0.15 * r.height)};
            cv::polylines(layer, p, false, cv::Scalar(45), std::max(2, cvRound(Px(0.45))), cv::LINE_AA,
                          kShift);
            break;
        }
        case Fill::Cross:
            for (int k = 0; k < 2; ++k)
                cv::line(layer, Sub(r.x + 0.05 * r.width, k ? r.br().y : r.y),
                         Sub(r.br().x - 0.05 * r.width, k ? r.y : r.br().y), cv::Scalar(45),
                         std::max(2, cvRound(Px(0.45))), cv::LINE_AA, kShift);
            break;
        case Fill::Ring:
            // A ring round a letter printed alone.
            cv::ellipse(layer, Sub(cx, cy),
                        cv::Size(cvRound(Px(r.width * 0.5) * kSub), cvRound(Px(r.height * 0.5) * kSub)), 0,
                        20 + 20 * u(rng), 390, cv::Scalar(40), std::max(2, cvRound(Px(0.4))), cv::LINE_AA,
                        kShift);
            break;
        default:
            break;  // drawn above
    }
}

// A filled page at 300 dpi: most items answered, some blank, some with two marks.
cv::Mat DrawFilled(const Design& d, const cv::Mat& blank, std::mt19937& rng, Truth& truth, bool otherMarks) {
    cv::Mat layer(blank.size(), CV_8U, cv::Scalar(255));
    truth.fills.clear();
    for (const BlockDesign& b : d.blocks) {
        auto& block = truth.fills.emplace_back(b.items, std::vector<int>(b.options, -1));
        for (int i = 0; i < b.items; ++i) {
            const int kind = static_cast<int>(rng() % 10);
            if (kind == 0)
                continue;  // left blank
            for (int m = 0; m < (kind == 1 ? 2 : 1); ++m) {
                const int o = static_cast<int>(rng() % b.options);
                Fill f;
                if (b.shape == Bubble::Letter && otherMarks) {
                    const int k = static_cast<int>(rng() % 3);
                    f = k == 0 ? Fill::Ring : k == 1 ? Fill::GlyphBlot : Fill::GlyphCross;
                } else if (b.shape == Bubble::Letter)
                    f = rng() % 2 ? Fill::Ring : Fill::Pencil;
                else if (otherMarks)
                    f = static_cast<Fill>(static_cast<int>(Fill::Blob) + rng() % 6);
                else {
                    const int k = static_cast<int>(rng() % 20);
                    f = k < 9 ? Fill::Pencil : k < 16 ? Fill::Pen : k < 18 ? Fill::Tick : Fill::Cross;
                }
                block[i][o] = static_cast<int>(f);
                const bool overGlyph = f == Fill::GlyphBlot || f == Fill::GlyphCross;
                DrawFill(layer, overGlyph ? GlyphMm(b, i, o) : BubbleMm(b, i, o), f, rng);
            }
            // A first answer rubbed out on another option.
            if (otherMarks && rng() % 4 == 0) {
                const int o = static_cast<int>(rng() % b.options);
                if (block[i][o] < 0) {
                    block[i][o] = static_cast<int>(Fill::Erased);
                    DrawFill(layer, BubbleMm(b, i, o), Fill::Erased, rng);
                }
            }
        }
    }
    if (blank.channels() == 3)
        cv::cvtColor(layer, layer, cv::COLOR_GRAY2BGR);
    cv::Mat page;
    cv::multiply(blank, layer, page, 1.0 / 255);
    return page;
}

namespace {

// Specks of dust and toner: small dark dots, some round, some smeared.
void DrawSpecks(cv::Mat& page300, int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int k = 0; k < count; ++k) {
        const cv::Point2d at(u(rng) * page300.cols, u(rng) * page300.rows);
        const double r = Px(0.04 + 0.16 * u(rng) * u(rng));  // most are small
        const double grey = 20 + 120 * u(rng);
        cv::ellipse(page300, cv::Point(cvRound(at.x * kSub), cvRound(at.y * kSub)),
                    cv::Size(cvRound(r * (1 + u(rng)) * kSub), cvRound(r * kSub)), 180 * u(rng), 0, 360,
                    cv::Scalar::all(grey), cv::FILLED, cv::LINE_AA, kShift);
    }
}

// The reverse side's print seen through the paper: mirrored, spread a
// little by the paper, multiplying the front's light.
void ShowThrough(cv::Mat& page300, double darkness) {
    cv::Mat back;
    cv::flip(page300, back, 1);
    cv::GaussianBlur(back, back, cv::Size(), Px(0.25));
    back.convertTo(back, CV_32F, darkness / 255.0, 1.0 - darkness);  // 1 - darkness * (1 - back)
    cv::Mat front;
    page300.convertTo(front, CV_32F);
    cv::multiply(front, back, front);
    front.convertTo(page300, page300.type());
}

// The light reaching the sensor across the page as scanned (one channel,
// float): the paper's own tone, light falling off towards one side or
// corner, and a fold's soft shadow with a thin lit ridge beside it.
cv::Mat LightField(cv::Size size, int dpi, const Scan& s) {
    cv::Mat field(size, CV_32F);
    const double mm = 25.4 / dpi;
    const double cx = size.width / 2.0, cy = size.height / 2.0;
    const double ux = std::cos(s.shadeDegrees * CV_PI / 180), uy = std::sin(s.shadeDegrees * CV_PI / 180);
    const double reach = std::abs(ux) * cx + std::abs(uy) * cy;  // to the far side or corner
    // The fold's normal.
    const double nx = -std::sin(s.creaseDegrees * CV_PI / 180), ny = std::cos(s.creaseDegrees * CV_PI / 180);
    field.forEach<float>([&](float& f, const int* at) {
        const double x = at[1] - cx, y = at[0] - cy;
        const double t = (x * ux + y * uy) / reach * 0.5 + 0.5;  // 0 at the lit side, 1 at the far one
        double light = s.paper * (1.0 - s.shade * t * t);
        if (s.crease > 0) {
            const double d = (x * nx + y * ny) * mm - s.creaseMm;  // mm across the fold
            light *= 1.0 - s.crease * std::exp(-d * d / (2 * 1.2 * 1.2)) +
                     0.4 * s.crease * std::exp(-(d - 1.6) * (d - 1.6) / (2 * 0.25 * 0.25));
        }
        f = static_cast<float>(light);
    });
    return field;
}

}  // namespace

Scan RandomScan(std::mt19937& rng) {
    constexpr int kDpis[] = {100, 150, 200, 240, 300};
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int dpi = static_cast<int>(rng() % std::size(kDpis));
    const bool bilevel = u(rng) < 0.2;
    Scan s{};
    s.dpi = kDpis[dpi];
    s.degrees = 3.0 * u(rng) - 1.5;
    s.shiftXmm = 6.0 * u(rng) - 3.0;
    s.shiftYmm = 6.0 * u(rng) - 3.0;
    s.scale = u(rng) < 0.5 ? 1.0 : 0.85 + 0.15 * u(rng);  // most print at full size
    s.blur = u(rng) < 0.3 ? 0.0 : 0.3 + 0.9 * u(rng);
    s.noise = 6.0 * u(rng);
    s.quality = bilevel ? 0 : 60 + static_cast<int>(rng() % 36);
    s.threshold = 140 + static_cast<int>(rng() % 41);
    return s;
}

cv::Mat Scanned(const cv::Mat& page300, const Design& d, const Scan& s) {
    cv::Mat paper = page300;
    if (s.specks > 0 || s.showThrough > 0) {
        paper = page300.clone();
        if (s.showThrough > 0)
            ShowThrough(paper, s.showThrough);
        if (s.specks > 0)
            DrawSpecks(paper, s.specks, s.seed);
    }
    cv::Mat m =
        cv::getRotationMatrix2D(cv::Point2f(paper.cols / 2.0f, paper.rows / 2.0f), s.degrees, s.scale);
    m.at<double>(0, 2) += Px(s.shiftXmm);
    m.at<double>(1, 2) += Px(s.shiftYmm);
    if (s.feed != 1.0) {
        // A sheet fed past the sensor too fast or slow: the scanner's
        // rows are stretched about the page's centre, whatever its turn.
        m.row(1) *= s.feed;
        m.at<double>(1, 2) += (1.0 - s.feed) * paper.rows / 2.0;
    }
    cv::Mat turned;
    cv::warpAffine(paper, turned, m, paper.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar::all(255));
    cv::Mat page = ToDpi(turned, d, s.dpi);
    if (s.paper != 1.0 || s.shade > 0 || s.crease > 0) {
        cv::Mat field = LightField(page.size(), s.dpi ? s.dpi : d.dpi, s);
        if (page.channels() == 3)
            cv::cvtColor(field, field, cv::COLOR_GRAY2BGR);
        cv::Mat lit;
        page.convertTo(lit, CV_32F);
        cv::multiply(lit, field, lit);
        lit.convertTo(page, CV_8U);
    }
    if (page.channels() == 3 && !s.colour)
        cv::cvtColor(page, page, cv::COLOR_BGR2GRAY);
    // Paper a little off white, print a little lighter.
    page.convertTo(page, CV_8U, 0.92, 10);
    if (s.blur > 0)
        cv::GaussianBlur(page, page, cv::Size(), s.blur);
    if (s.noise > 0) {
        cv::Mat noise(page.size(), CV_16SC(page.channels()));
        cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(s.noise));
        cv::Mat wide;
        page.convertTo(wide, CV_16S);
        wide += noise;
        wide.convertTo(page, CV_8U);
    }
    if (s.quality == 0) {
        if (page.channels() == 3)
            cv::cvtColor(page, page, cv::COLOR_BGR2GRAY);
        cv::threshold(page, page, s.threshold, 255, cv::THRESH_BINARY);
    }
    return page;
}

const std::vector<Design>& Designs() {
    static const std::vector<Design> designs = [] {
        std::vector<Design> all;
        // A4, 6 mm squares 10 mm in; student number in circles with digits,
        // thin black circles of 5 mm across in tinted rows.
        all.push_back({"circles", 210, 297, 200, Corner::Square, 6, 10, 0, 0.1,
                       {{30, 40, 8, 10, false, Bubble::Circle, 4.5, 4.5, 6.0, 5.5, true, false},
                        {30, 110, 12, 5, true, Bubble::Circle, 5.0, 5.0, 8.0, 7.5, false, true},
                        {120, 110, 12, 4, true, Bubble::Circle, 5.0, 5.0, 8.0, 7.5, false, false}}});
        // A5 at 150 dpi, discs in the corners, flat ellipses in mid grey.
        all.push_back({"ellipses", 148, 210, 150, Corner::Disc, 7, 6, 90, 0.3,
                       {{22, 35, 14, 10, true, Bubble::Ellipse, 5.0, 3.0, 7.0, 6.5, false, false},
                        {22, 135, 8, 4, true, Bubble::Ellipse, 5.0, 3.0, 9.0, 6.0, false, true}}});
        // A4, small squares near the edge, light grey brackets with letters.
        all.push_back({"brackets", 210, 297, 200, Corner::Square, 4, 5, 150, 0.2,
                       {{25, 40, 15, 4, true, Bubble::Brackets, 5.0, 3.2, 9.0, 6.0, false, false},
                        {120, 40, 15, 4, true, Bubble::Brackets, 5.0, 3.2, 9.0, 6.0, false, false}}});
        // A4, big squares far in, boxes with their answer text to the right,
        // and answers in columns.
        all.push_back({"boxes", 210, 297, 200, Corner::Square, 8, 15, 0, 0.3,
                       {{35, 45, 6, 4, true, Bubble::BoxWithText, 4.0, 4.0, 40.0, 7.0, false, false},
                        {35, 100, 10, 5, false, Bubble::RoundedBox, 5.0, 4.0, 9.0, 6.0, false, false}}});
        // A4, triangles, letters printed alone.
        all.push_back({"letters", 210, 297, 200, Corner::Triangle, 7, 12, 40, 0.2,
                       {{30, 45, 15, 4, true, Bubble::Letter, 5.0, 5.0, 8.0, 7.0, false, false},
                        {120, 45, 15, 5, true, Bubble::Letter, 5.0, 5.0, 8.0, 7.0, false, false}}});
        // A5 at 150 dpi, thin light grey rounded boxes and circles with
        // letters, sparse (true or false): a soft scan leaves this print
        // only a little darker than the paper.
        all.push_back({"light", 148, 210, 150, Corner::Square, 5, 8, 190, 0.1,
                       {{25, 35, 10, 2, true, Bubble::RoundedBox, 6.0, 4.0, 14.0, 9.0, false, false},
                        {85, 35, 10, 3, true, Bubble::Circle, 4.0, 4.0, 7.0, 9.0, false, false}}});
        // A4 at 150 dpi, small thick circles, dense A-J.
        all.push_back({"dense", 210, 297, 150, Corner::Disc, 5, 7, 170, 0.5,
                       {{30, 40, 20, 10, true, Bubble::Circle, 3.5, 3.5, 5.0, 5.5, false, true},
                        {30, 160, 20, 10, true, Bubble::Circle, 3.5, 3.5, 5.0, 5.5, false, false}}});
        // A4, big circles with thick outlines in columns.
        all.push_back({"columns", 210, 297, 200, Corner::Square, 6, 10, 0, 0.5,
                       {{30, 50, 12, 4, false, Bubble::Circle, 6.0, 6.0, 12.0, 8.0, false, true}}});
        // A4, very light bubbles of every kind beside black item numbers,
        // which hold more of the block's darkest print than the bubbles.
        all.push_back({"grey200", 210, 297, 200, Corner::Square, 6, 10, 200, 0.25,
                       {{30, 40, 20, 5, true, Bubble::Circle, 4.0, 4.0, 6.0, 5.5, false, false},
                        {110, 40, 20, 5, true, Bubble::Brackets, 5.0, 3.5, 8.0, 5.5, false, false},
                        {30, 170, 12, 4, false, Bubble::Ellipse, 5.0, 3.0, 12.0, 6.0, false, false}}});
        // A5 at 300 dpi, small discs near the edge, small rounded boxes and
        // a digit grid in tinted columns.
        all.push_back({"a5at300", 148, 210, 300, Corner::Disc, 4, 6, 120, 0.15,
                       {{20, 30, 10, 6, true, Bubble::RoundedBox, 4.0, 3.0, 6.0, 5.0, false, false},
                        {20, 100, 6, 10, false, Bubble::Circle, 4.0, 4.0, 8.0, 5.0, true, true}}});
        // A4, digits printed alone in columns, and wide rounded boxes for
        // true or false.
        all.push_back({"digits", 210, 297, 200, Corner::Disc, 6, 12, 60, 0.3,
                       {{30, 40, 10, 10, false, Bubble::Letter, 4.0, 4.0, 6.0, 5.0, true, false},
                        {110, 40, 20, 2, true, Bubble::RoundedBox, 8.0, 5.0, 12.0, 6.0, false, false}}});
        // A4, boxes with their answer text beside them in columns.
        all.push_back({"textcolumns", 210, 297, 200, Corner::Square, 7, 12, 0, 0.3,
                       {{30, 45, 4, 4, false, Bubble::BoxWithText, 4.0, 4.0, 40.0, 7.0, false, false}}});
        // A4, digits printed alone across rows (a "1" is much narrower than
        // a "0").
        all.push_back({"digitrows", 210, 297, 200, Corner::Triangle, 6, 12, 40, 0.2,
                       {{30, 45, 8, 10, true, Bubble::Letter, 4.0, 4.0, 6.0, 5.0, true, false}}});
        // A4, very light circles on a band of a light tint.
        all.push_back({"tinted200", 210, 297, 200, Corner::Disc, 6, 10, 200, 0.25,
                       {{30, 40, 20, 5, true, Bubble::Circle, 4.0, 4.0, 6.0, 5.5, false, true},
                        {30, 170, 12, 4, false, Bubble::Ellipse, 5.0, 3.0, 12.0, 6.0, false, true}}});
        return all;
    }();
    return designs;
}

bool Labelled::Complete() const {
    return std::all_of(anchors.begin(), anchors.end(), [](int c) { return c == 0; }) &&
           std::all_of(blocks.begin(), blocks.end(), [](int c) { return c == 0; });
}

Labelled LabelDesign(const Design& d, const cv::Mat& blank, int dpi, CTempletDataset& ds) {
    ds.templateCount = 1;
    ds.templates = NewDatasetTemplates(1);
    ds.templates[0].pageCount = 1;
    ds.templates[0].pages = NewDatasetPages(1);
    ds.templates[0].pages[0].image = blank;
    Labelled out;
    for (const cv::Rect2d& mark : CornerMarksMm(d)) {
        const cv::Rect area = AtDpi({mark.x - 3, mark.y - 3, mark.width + 6, mark.height + 6}, dpi);
        out.anchors.push_back(
            templet_landmark_labeling(&ds, 0, 0, kLandmarkRect, area.x, area.y, area.width, area.height));
    }
    for (const BlockDesign& b : d.blocks) {
        const cv::Rect area = AtDpi(BlockAreaMm(b), dpi);
        out.blocks.push_back(templet_item_labeling(&ds, 0, 0, 0, area.x, area.y, area.width, area.height,
                                                   b.across ? 1 : 0, b.items, b.options));
    }
    return out;
}

}  // namespace sheetdesigns
