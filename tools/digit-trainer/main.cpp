// Trains the weights of Tesslar's five networks and writes tessdict001.dic ..
// tessdict005.dic, plus the held-out fixture of the accuracy test.
//
//   digit-trainer [options] <digits.png> <dict out dir> <held-out fixture png> [font files...]
//
//   --epochs N        passes over freshly distorted training digits (default 60)
//   --copies N        distorted copies of every training digit per pass (default 8)
//   --rate R          starting learning rate, decayed to 2% of it (default 0.006)
//   --font-copies N   renderings of every digit of every font per pass (default 6)
//   TRAINER_SEED      decimal seed of every random choice (default 20240611)
//
// digits.png is the 5,000-digit sheet of Debian's opencv-doc package
// (/usr/share/doc/opencv-doc/examples/data/digits.png): 50 x 100 cells of
// 20 x 20 pixels, five cell rows per digit. The last 50 digits of every class
// are held out for the accuracy test and never seen here. Of the other 450,
// every ninth is a validation digit: the trainer keeps, per network, the
// weights of the pass that reads the validation digits best, and the options
// above are chosen by the validation figures it prints. The rest, redrawn
// with new random distortions on every pass, and digits rendered from the
// given fonts make the training set.
//
// The shipped dictionaries come from the defaults, the default seed and these
// fonts in this order (Debian's fonts-dejavu-core, fonts-dejavu-extra,
// fonts-noto-mono, fonts-droid-fallback), all under /usr/share/fonts/truetype:
//   dejavu/DejaVuSans.ttf dejavu/DejaVuSans-Bold.ttf dejavu/DejaVuSerif.ttf
//   dejavu/DejaVuSansMono.ttf dejavu/DejaVuSansCondensed-Oblique.ttf
//   noto/NotoMono-Regular.ttf droid/DroidSansFallbackFull.ttf
// with recognisers/chars/dict as the dict dir and
// recognisers/chars/tests/data/heldout_digits.png as the fixture.
#include <opencv2/freetype.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "recognisers/chars/CharFeatures.h"
#include "recognisers/chars/CharNetwork.h"

using namespace tesslar;

namespace {

constexpr int kCell = 20;
constexpr int kScale = 2;  // fixture cells are 40 x 40
constexpr int kHeldOutPerDigit = 50;
constexpr int kTrainingPerDigit = 500 - kHeldOutPerDigit;
constexpr int kValidationEvery = 9;  // 50 validation digits per class
constexpr int kThreads = 4;

struct Options {
    uint64_t seed = 20240611;
    int epochs = 60;
    int copies = 8;
    double rate = 0.006;
    int fontCopies = 6;
};

// A seed that does not parse must not quietly become another seed.
bool ParseSeed(const char* text, uint64_t& seed) {
    const std::string_view s(text);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), seed);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// One engine per purpose and index, so that the result depends on the seed
// only, not on the number of threads or the order they run in.
std::mt19937 Engine(uint64_t seed, uint32_t purpose, uint32_t a, uint32_t b = 0) {
    std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), purpose, a, b};
    return std::mt19937(seq);
}

double Uniform(std::mt19937& rng, double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(rng);
}

// Grey image with bright ink on black -> binary bitmap of one byte per pixel.
std::vector<uint8_t> ToBitmap(const cv::Mat& grey, int threshold) {
    std::vector<uint8_t> out(grey.total());
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            out[y * grey.cols + x] = grey.at<uint8_t>(y, x) > threshold;
    return out;
}

cv::Mat Upscaled(const cv::Mat& cell, double factor) {
    cv::Mat big;
    cv::resize(cell, big, cv::Size(), factor, factor, cv::INTER_LINEAR);
    return big;
}

// Another hand: rotation, slant, aspect and size, a sub-pixel shift, and a
// thinner or thicker pen. The margin keeps rotated strokes inside the image.
cv::Mat Distort(const cv::Mat& grey, std::mt19937& rng) {
    const int margin = grey.cols / 5 + 2;
    cv::Mat padded;
    cv::copyMakeBorder(grey, padded, margin, margin, margin, margin, cv::BORDER_CONSTANT, 0);
    const double angle = Uniform(rng, -10, 10) * M_PI / 180, shear = Uniform(rng, -0.25, 0.25);
    const double sx = Uniform(rng, 0.85, 1.15), sy = Uniform(rng, 0.85, 1.15);
    const double c = std::cos(angle), s = std::sin(angle);
    // rotation * shear * scale, about the centre
    const double a00 = c * sx, a01 = (c * shear - s) * sy, a10 = s * sx, a11 = (s * shear + c) * sy;
    const double cx = padded.cols / 2.0, cy = padded.rows / 2.0;
    cv::Mat m = (cv::Mat_<double>(2, 3) << a00, a01, cx - a00 * cx - a01 * cy + Uniform(rng, -1.5, 1.5), a10,
                 a11, cy - a10 * cx - a11 * cy + Uniform(rng, -1.5, 1.5));
    cv::Mat out;
    cv::warpAffine(padded, out, m, padded.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    const double pen = Uniform(rng, 0, 1);
    if (pen < 0.2)
        cv::erode(out, out, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)));
    else if (pen > 0.8)
        cv::dilate(out, out,
                   cv::getStructuringElement(pen > 0.93 ? cv::MORPH_RECT : cv::MORPH_CROSS, cv::Size(3, 3)));
    return out;
}

bool HasInk(const std::vector<uint8_t>& bmp) {
    return std::count(bmp.begin(), bmp.end(), 1) >= 8;
}

Features FeaturesOf(const cv::Mat& grey, int threshold) {
    const std::vector<uint8_t> bmp = ToBitmap(grey, threshold);
    return ComputeFeatures(bmp.data(), grey.cols, grey.rows);
}

// The fixture's form of a cell: upscaled twice, thresholded at 100.
Features PlainFeatures(const cv::Mat& cell) {
    return FeaturesOf(Upscaled(cell, kScale), 100);
}

// A distorted drawing of one handwritten cell at a random resolution and threshold.
Features DistortedFeatures(const cv::Mat& cell, std::mt19937& rng) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const cv::Mat d = Distort(Upscaled(cell, Uniform(rng, 1.5, 2.6)), rng);
        const std::vector<uint8_t> bmp = ToBitmap(d, static_cast<int>(Uniform(rng, 70, 150)));
        if (HasInk(bmp))
            return ComputeFeatures(bmp.data(), d.cols, d.rows);
    }
    return PlainFeatures(cell);
}

Features FontFeatures(cv::freetype::FreeType2& ft, int digit, bool plain, std::mt19937& rng) {
    const int height = static_cast<int>(Uniform(rng, 24, 48));
    cv::Mat colour(height + 16, height + 16, CV_8UC3, cv::Scalar(0, 0, 0)), img;
    const std::string text(1, static_cast<char>('0' + digit));
    int baseline = 0;
    const cv::Size size = ft.getTextSize(text, height, -1, &baseline);
    const cv::Point org((colour.cols - size.width) / 2, (colour.rows + size.height) / 2);
    ft.putText(colour, text, org, height, cv::Scalar(255, 255, 255), -1, cv::LINE_AA, true);
    cv::cvtColor(colour, img, cv::COLOR_BGR2GRAY);
    if (!plain)
        img = Distort(img, rng);
    const std::vector<uint8_t> bmp = ToBitmap(img, static_cast<int>(Uniform(rng, 60, 180)));
    return ComputeFeatures(bmp.data(), img.cols, img.rows);
}

struct Sample {
    Features f;
    int label;
};

// Runs fn(i) for i in [0, n) on a few threads.
template <typename Fn>
void ParallelFor(size_t n, Fn fn) {
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            for (size_t i = t; i < n; i += kThreads)
                fn(i);
        });
    for (std::thread& th : pool)
        th.join();
}

// A small fully connected network trained by backpropagation (cross-entropy
// loss on sigmoid outputs, Adam over mini-batches), in the dictionary layout.
struct Trainer {
    NetShape s;
    std::vector<float> w;
    std::vector<double> grad, m, v;
    int steps = 0;

    Trainer(const NetShape& shape, std::mt19937& rng)
        : s(shape), w(shape.WeightCount()), grad(w.size(), 0), m(w.size(), 0), v(w.size(), 0) {
        // Inputs arrive scaled by 0.1 (counts of a few units); a sigmoid wants
        // a net input of order one, hence weights of order 1/sqrt(fan-in).
        std::normal_distribution<float> hid(0.0f, 1.0f / std::sqrt(static_cast<float>(s.inputs + 1)));
        std::normal_distribution<float> out(0.0f, 1.0f / std::sqrt(static_cast<float>(s.hidden + 1)));
        const int split = (s.inputs + 1) * s.hidden;
        for (int i = 0; i < split; ++i)
            w[i] = hid(rng);
        for (int i = split; i < s.WeightCount(); ++i)
            w[i] = out(rng);
    }

    void Accumulate(const float* in, int label) {
        std::vector<float> l0(s.inputs + 1), l1(s.hidden + 1);
        for (int i = 0; i < s.inputs; ++i)
            l0[i] = in[i] * 0.1f;
        l0[s.inputs] = 1;
        for (int j = 0; j < s.hidden; ++j) {
            double sum = 0;
            for (int k = 0; k <= s.inputs; ++k)
                sum += w[(s.inputs + 1) * j + k] * l0[k];
            l1[j] = static_cast<float>(1 / (1 + std::exp(-sum)));
        }
        l1[s.hidden] = 1;
        const int off = (s.inputs + 1) * s.hidden;
        std::vector<double> dHid(s.hidden, 0);
        for (int j = 0; j < s.outputs; ++j) {
            double sum = 0;
            for (int k = 0; k <= s.hidden; ++k)
                sum += w[off + (s.hidden + 1) * j + k] * l1[k];
            const double out = 1 / (1 + std::exp(-sum));
            const double d = out - ((j % 10 == label) ? 1.0 : 0.0);
            for (int k = 0; k <= s.hidden; ++k) {
                if (k < s.hidden)
                    dHid[k] += d * w[off + (s.hidden + 1) * j + k];
                grad[off + (s.hidden + 1) * j + k] += d * l1[k];
            }
        }
        for (int j = 0; j < s.hidden; ++j) {
            const double g = dHid[j] * l1[j] * (1 - l1[j]);
            for (int k = 0; k <= s.inputs; ++k)
                grad[(s.inputs + 1) * j + k] += g * l0[k];
        }
    }

    void Apply(double rate, int batch) {
        ++steps;
        const double b1 = 0.9, b2 = 0.999;
        const double c1 = 1 - std::pow(b1, steps), c2 = 1 - std::pow(b2, steps);
        for (size_t i = 0; i < w.size(); ++i) {
            const double g = grad[i] / batch;
            m[i] = b1 * m[i] + (1 - b1) * g;
            v[i] = b2 * v[i] + (1 - b2) * g * g;
            w[i] -= static_cast<float>(rate * (m[i] / c1) / (std::sqrt(v[i] / c2) + 1e-8));
            grad[i] = 0;
        }
    }

    // One pass in a random order over inputs of s.inputs floats each.
    void Epoch(const std::vector<float>& inputs, const std::vector<int>& labels, double rate,
               std::mt19937& rng) {
        std::vector<size_t> order(labels.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        const size_t batch = 16;
        for (size_t b = 0; b < order.size(); b += batch) {
            const size_t end = std::min(order.size(), b + batch);
            for (size_t i = b; i < end; ++i)
                Accumulate(&inputs[order[i] * s.inputs], labels[order[i]]);
            Apply(rate, static_cast<int>(end - b));
        }
    }
};

int Argmax(const Outputs& o) {
    int best = 0;
    for (int k = 1; k < 10; ++k)
        if (o[k] + o[k + 10] > o[best] + o[best + 10])
            best = k;
    return best;
}

// Cosine decay from the starting rate to 2% of it over the passes.
double RateAt(const Options& opt, int epoch) {
    const double t = opt.epochs > 1 ? static_cast<double>(epoch) / (opt.epochs - 1) : 0;
    return opt.rate * (0.02 + 0.98 * 0.5 * (1 + std::cos(M_PI * t)));
}

const uint8_t* FeatureOf(const Features& f, int net) {
    switch (net) {
        case kNetA:
            return f.contour;
        case kNetB:
            return f.skeleton;
        case kNetC:
            return f.peripheral;
        default:
            return f.grid;
    }
}

struct Figures {
    int right = 0, rejected = 0, wrongAccepted = 0, total = 0;
    // More right first, then fewer rejected.
    bool BetterThan(const Figures& o) const {
        return right != o.right ? right > o.right : rejected < o.rejected;
    }
};

Figures Judge(const std::vector<float> (&tables)[kNetCount], const std::vector<Sample>& set) {
    Figures fig;
    for (const Sample& s : set) {
        const FeatureOutputs o = EvaluateFeatureNets(tables, s.f);
        const auto ein = CombinerInputs(o);
        const Decision d = Decide(o, EvaluateNet(kNetShapes[kNetE], tables[kNetE].data(), ein.data()));
        ++fig.total;
        fig.right += d.best == '0' + s.label;
        fig.rejected += d.accepted == '*';
        fig.wrongAccepted += d.accepted != '*' && d.accepted != '0' + s.label;
    }
    return fig;
}

bool WriteTable(const std::string& path, const std::vector<float>& w) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(w.data()),
              static_cast<std::streamsize>(w.size() * sizeof(float)));
    return static_cast<bool>(out);
}

bool ParseInt(const char* text, int lo, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < lo || v > 100000)
        return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (const char* s = std::getenv("TRAINER_SEED"); s && !ParseSeed(s, opt.seed)) {
        std::fprintf(stderr, "TRAINER_SEED must be a decimal number from 0 to 2^64-1, not \"%s\"\n", s);
        return 2;
    }
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        bool ok = true;
        if (a == "--epochs")
            ok = hasValue && ParseInt(argv[++i], 1, opt.epochs);
        else if (a == "--copies")
            ok = hasValue && ParseInt(argv[++i], 0, opt.copies);
        else if (a == "--font-copies")
            ok = hasValue && ParseInt(argv[++i], 0, opt.fontCopies);
        else if (a == "--rate") {
            char* end = nullptr;
            ok = hasValue && (opt.rate = std::strtod(argv[++i], &end)) > 0 && !*end;
        } else if (a.rfind("--", 0) == 0)
            ok = false;
        else
            args.push_back(argv[i]);
        if (!ok) {
            std::fprintf(stderr, "bad option %s\n", a.c_str());
            return 2;
        }
    }
    if (args.size() < 3) {
        std::fprintf(stderr,
                     "usage: %s [--epochs N] [--copies N] [--rate R] [--font-copies N] "
                     "digits.png dict-dir heldout.png [fonts...]\n",
                     argv[0]);
        return 2;
    }
    std::fprintf(stderr, "seed %llu, %d passes, %d copies, rate %g, %d font copies\n",
                 static_cast<unsigned long long>(opt.seed), opt.epochs, opt.copies, opt.rate, opt.fontCopies);

    const cv::Mat sheet = cv::imread(args[0], cv::IMREAD_GRAYSCALE);
    if (sheet.empty() || sheet.cols != 100 * kCell || sheet.rows != 50 * kCell) {
        std::fprintf(stderr, "cannot read the digit sheet %s\n", args[0]);
        return 1;
    }
    std::vector<cv::Mat> trainCells;
    std::vector<int> trainLabels;
    std::vector<Sample> validation;
    cv::Mat heldOut(10 * kCell * kScale, kHeldOutPerDigit * kCell * kScale, CV_8U, cv::Scalar(255));
    for (int digit = 0; digit < 10; ++digit) {
        for (int n = 0; n < 500; ++n) {
            const int row = digit * 5 + n / 100, col = n % 100;
            const cv::Mat cell = sheet(cv::Rect(col * kCell, row * kCell, kCell, kCell));
            if (n >= kTrainingPerDigit) {
                // Held out: stored as the binary bitmap the test hands to Recog (black ink on white).
                const cv::Mat big = Upscaled(cell, kScale);
                const int k = n - kTrainingPerDigit;
                cv::Mat dst =
                    heldOut(cv::Rect(k * kCell * kScale, digit * kCell * kScale, big.cols, big.rows));
                for (int y = 0; y < big.rows; ++y)
                    for (int x = 0; x < big.cols; ++x)
                        dst.at<uint8_t>(y, x) = big.at<uint8_t>(y, x) > 100 ? 0 : 255;
            } else if (n % kValidationEvery == kValidationEvery - 1) {
                validation.push_back({PlainFeatures(cell), digit});
            } else {
                trainCells.push_back(cell);
                trainLabels.push_back(digit);
            }
        }
    }
    std::vector<std::string> fonts(args.begin() + 3, args.end());
    for (const std::string& font : fonts)
        if (!std::ifstream(font)) {
            std::fprintf(stderr, "cannot read the font %s\n", font.c_str());
            return 1;
        }

    // The training digits of one pass: each handwritten digit plain and in
    // `copies` distorted drawings, then the font digits.
    const size_t perCell = 1 + opt.copies;
    const size_t handwritten = trainCells.size() * perCell;
    const size_t perFont = 10 * static_cast<size_t>(opt.fontCopies);
    auto makePass = [&](int epoch) {
        std::vector<Sample> pass(handwritten + fonts.size() * perFont);
        ParallelFor(trainCells.size(), [&](size_t i) {
            std::mt19937 rng = Engine(opt.seed, 1, epoch, i);
            pass[i * perCell] = {PlainFeatures(trainCells[i]), trainLabels[i]};
            for (size_t c = 1; c < perCell; ++c)
                pass[i * perCell + c] = {DistortedFeatures(trainCells[i], rng), trainLabels[i]};
        });
        ParallelFor(fonts.size(), [&](size_t f) {
            cv::Ptr<cv::freetype::FreeType2> ft = cv::freetype::createFreeType2();
            ft->loadFontData(fonts[f], 0);
            std::mt19937 rng = Engine(opt.seed, 2, epoch, f);
            for (size_t k = 0; k < perFont; ++k) {
                const int digit = static_cast<int>(k % 10);
                pass[handwritten + f * perFont + k] = {FontFeatures(*ft, digit, k < 10, rng), digit};
            }
        });
        return pass;
    };

    // The four feature networks learn side by side, each keeping the weights
    // of the pass that reads the validation digits best.
    const int featureNets[4] = {kNetA, kNetB, kNetC, kNetD};
    std::vector<Trainer> trainers;
    std::vector<std::mt19937> netRng;
    for (int n : featureNets) {
        netRng.push_back(Engine(opt.seed, 3, n));
        trainers.emplace_back(kNetShapes[n], netRng.back());
    }
    std::vector<float> tables[kNetCount];
    int bestRight[kNetCount] = {-1, -1, -1, -1, -1}, bestEpoch[kNetCount] = {};
    for (int e = 0; e < opt.epochs; ++e) {
        const std::vector<Sample> pass = makePass(e);
        std::vector<int> labels;
        for (const Sample& s : pass)
            labels.push_back(s.label);
        ParallelFor(4, [&](size_t t) {
            const int net = featureNets[t];
            const int n = kNetShapes[net].inputs;
            std::vector<float> in(pass.size() * n);
            for (size_t i = 0; i < pass.size(); ++i)
                std::copy_n(FeatureOf(pass[i].f, net), n, &in[i * n]);
            trainers[t].Epoch(in, labels, RateAt(opt, e), netRng[t]);
            int right = 0;
            for (const Sample& s : validation)
                right += Argmax(EvaluateNet(kNetShapes[net], trainers[t].w.data(), FeatureOf(s.f, net))) ==
                         s.label;
            if (right > bestRight[net]) {
                bestRight[net] = right;
                bestEpoch[net] = e + 1;
                tables[net] = trainers[t].w;
            }
        });
        std::fprintf(stderr, "pass %d: best validation A %d B %d C %d D %d of %zu\n", e + 1, bestRight[kNetA],
                     bestRight[kNetB], bestRight[kNetC], bestRight[kNetD], validation.size());
    }
    for (int n : featureNets)
        std::fprintf(stderr, "net %c: %.2f%% of the validation digits, after pass %d\n", "CABDE"[n],
                     100.0 * bestRight[n] / validation.size(), bestEpoch[n]);

    // The combiner learns from the kept feature networks' answers to fresh
    // distortions, so that it does not learn their overconfidence on digits
    // they were trained on; it is kept by the whole decision's validation figures.
    {
        std::mt19937 rng = Engine(opt.seed, 3, kNetE);
        Trainer t(kNetShapes[kNetE], rng);
        Figures best;
        best.right = -1;
        std::vector<float> kept;
        Options eopt = opt;
        eopt.epochs = std::max(1, opt.epochs / 3);
        for (int e = 0; e < eopt.epochs; ++e) {
            const std::vector<Sample> pass = makePass(opt.epochs + e);
            std::vector<float> in(pass.size() * kCombinerInputs);
            std::vector<int> labels(pass.size());
            ParallelFor(pass.size(), [&](size_t i) {
                const auto ein = CombinerInputs(EvaluateFeatureNets(tables, pass[i].f));
                std::copy(ein.begin(), ein.end(), &in[i * kCombinerInputs]);
                labels[i] = pass[i].label;
            });
            t.Epoch(in, labels, RateAt(eopt, e), rng);
            tables[kNetE] = t.w;
            const Figures fig = Judge(tables, validation);
            if (fig.BetterThan(best)) {
                best = fig;
                bestEpoch[kNetE] = e + 1;
                kept = t.w;
            }
        }
        tables[kNetE] = kept;
        std::fprintf(stderr, "net E: kept after pass %d\n", bestEpoch[kNetE]);
    }

    const Figures fig = Judge(tables, validation);
    std::printf("validation (%d digits): best correct %.2f%%, rejected %.2f%%, accepted but wrong %.2f%%\n",
                fig.total, 100.0 * fig.right / fig.total, 100.0 * fig.rejected / fig.total,
                100.0 * fig.wrongAccepted / fig.total);

    for (int i = 0; i < kNetCount; ++i) {
        if (!WriteTable(std::string(args[1]) + "/" + kDictNames[i], tables[i])) {
            std::fprintf(stderr, "cannot write %s\n", kDictNames[i]);
            return 1;
        }
    }
    if (!cv::imwrite(args[2], heldOut, {cv::IMWRITE_PNG_BILEVEL, 1})) {
        std::fprintf(stderr, "cannot write %s\n", args[2]);
        return 1;
    }
    return 0;
}
