// Trains the weights of Tesslar's five networks and writes tessdict001.dic ..
// tessdict005.dic, plus the held-out fixture of the accuracy test.
//
//   digit-trainer <digits.png> <dict out dir> <held-out fixture png> [font files...]
//
// digits.png is the 5,000-digit sheet of Debian's opencv-doc package
// (/usr/share/doc/opencv-doc/examples/data/digits.png): 50 x 100 cells of
// 20 x 20 pixels, five cell rows per digit. The last 50 digits of every class
// are held out; the rest, with small random distortions, and digits rendered
// from the given fonts make the training set.
#include <opencv2/freetype.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "recognisers/chars/CharFeatures.h"
#include "recognisers/chars/CharNetwork.h"

using namespace tesslar;

namespace {

constexpr int kCell = 20;
constexpr int kScale = 2;  // fixture cells are 40 x 40
constexpr int kHeldOutPerDigit = 50;

struct Sample {
    Features f;
    int label;
};

std::mt19937 rng(std::getenv("TRAINER_SEED") ? std::atoi(std::getenv("TRAINER_SEED")) : 20240611);
double Uniform(double a, double b) {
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

cv::Mat Distort(const cv::Mat& grey) {
    const double angle = Uniform(-7, 7), scale = Uniform(0.9, 1.1), shear = Uniform(-0.12, 0.12);
    const cv::Point2f c(grey.cols / 2.0f, grey.rows / 2.0f);
    cv::Mat m = cv::getRotationMatrix2D(c, angle, scale);
    m.at<double>(0, 1) += shear;
    m.at<double>(0, 2) -= shear * c.y;
    m.at<double>(0, 2) += Uniform(-1, 1);
    m.at<double>(1, 2) += Uniform(-1, 1);
    cv::Mat out;
    cv::warpAffine(grey, out, m, grey.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    return out;
}

Sample MakeSample(const cv::Mat& grey, int threshold, int label) {
    const std::vector<uint8_t> bmp = ToBitmap(grey, threshold);
    return {ComputeFeatures(bmp.data(), grey.cols, grey.rows), label};
}

cv::Mat Upscaled(const cv::Mat& cell, double factor) {
    cv::Mat big;
    cv::resize(cell, big, cv::Size(), factor, factor, cv::INTER_LINEAR);
    return big;
}

// A small fully connected network trained by backpropagation (cross-entropy
// loss on sigmoid outputs, Adam over mini-batches), in the dictionary layout.
struct Trainer {
    NetShape s;
    std::vector<float> w;
    std::vector<double> grad, m, v;
    int steps = 0;

    explicit Trainer(const NetShape& shape)
        : s(shape), w(shape.WeightCount()), grad(w.size(), 0), m(w.size(), 0), v(w.size(), 0) {
        std::normal_distribution<float> hid(0.0f, 1.0f / std::sqrt(static_cast<float>(s.inputs + 1)));
        std::normal_distribution<float> out(0.0f, 1.0f / std::sqrt(static_cast<float>(s.hidden + 1)));
        const int split = (s.inputs + 1) * s.hidden;
        for (int i = 0; i < split; ++i)
            w[i] = hid(rng);
        for (int i = split; i < s.WeightCount(); ++i)
            w[i] = out(rng);
    }

    void Accumulate(const std::vector<float>& in, int label) {
        std::vector<float> l0(s.inputs + 1), l1(s.hidden + 1), l2(s.outputs);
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
            l2[j] = static_cast<float>(1 / (1 + std::exp(-sum)));
            const double d = l2[j] - ((j % 10 == label) ? 1.0 : 0.0);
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
};

using InputFn = std::vector<float> (*)(const Sample&);

std::vector<float> TrainNet(const NetShape& shape, const std::vector<std::vector<float>>& inputs,
                            const std::vector<int>& labels, int epochs, const char* name) {
    Trainer t(shape);
    std::vector<size_t> order(inputs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (int e = 0; e < epochs; ++e) {
        std::shuffle(order.begin(), order.end(), rng);
        const double rate = 0.003 * (1.0 - 0.9 * e / epochs);
        const int batch = 16;
        for (size_t b = 0; b < order.size(); b += batch) {
            const size_t end = std::min(order.size(), b + batch);
            for (size_t i = b; i < end; ++i)
                t.Accumulate(inputs[order[i]], labels[order[i]]);
            t.Apply(rate, static_cast<int>(end - b));
        }
        int right = 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const Outputs o = EvaluateNet(shape, t.w.data(), inputs[i].data());
            int best = 0;
            for (int k = 1; k < 10; ++k)
                if (o[k] + o[k + 10] > o[best] + o[best + 10])
                    best = k;
            right += best == labels[i];
        }
        std::fprintf(stderr, "net %s epoch %d: training accuracy %.4f\n", name, e + 1,
                     static_cast<double>(right) / inputs.size());
    }
    return t.w;
}

template <size_t N>
std::vector<float> AsFloats(const uint8_t (&a)[N]) {
    return std::vector<float>(a, a + N);
}

bool WriteTable(const std::string& path, const std::vector<float>& w) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(w.data()),
              static_cast<std::streamsize>(w.size() * sizeof(float)));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s digits.png dict-dir heldout.png [fonts...]\n", argv[0]);
        return 2;
    }
    const cv::Mat sheet = cv::imread(argv[1], cv::IMREAD_GRAYSCALE);
    if (sheet.empty() || sheet.cols != 100 * kCell || sheet.rows != 50 * kCell) {
        std::fprintf(stderr, "cannot read the digit sheet %s\n", argv[1]);
        return 1;
    }
    std::vector<Sample> train;
    cv::Mat heldOut(10 * kCell * kScale, kHeldOutPerDigit * kCell * kScale, CV_8U, cv::Scalar(255));
    for (int digit = 0; digit < 10; ++digit) {
        for (int n = 0; n < 500; ++n) {
            const int row = digit * 5 + n / 100, col = n % 100;
            const cv::Mat cell = sheet(cv::Rect(col * kCell, row * kCell, kCell, kCell));
            if (n >= 500 - kHeldOutPerDigit) {
                // Held out: stored as the binary bitmap the test hands to Recog (black ink on white).
                const cv::Mat big = Upscaled(cell, kScale);
                const int k = n - (500 - kHeldOutPerDigit);
                cv::Mat dst =
                    heldOut(cv::Rect(k * kCell * kScale, digit * kCell * kScale, big.cols, big.rows));
                for (int y = 0; y < big.rows; ++y)
                    for (int x = 0; x < big.cols; ++x)
                        dst.at<uint8_t>(y, x) = big.at<uint8_t>(y, x) > 100 ? 0 : 255;
                continue;
            }
            train.push_back(MakeSample(Upscaled(cell, kScale), 100, digit));
            // The same digit at another size and stroke width, and three slightly distorted copies.
            train.push_back(
                MakeSample(Upscaled(cell, Uniform(1.5, 2.6)), static_cast<int>(Uniform(70, 140)), digit));
            for (int v = 0; v < 3; ++v)
                train.push_back(MakeSample(Distort(Upscaled(cell, Uniform(1.5, 2.6))),
                                           static_cast<int>(Uniform(70, 140)), digit));
        }
    }
    const size_t handwritten = train.size();
    for (int f = 4; f < argc; ++f) {
        cv::Ptr<cv::freetype::FreeType2> ft = cv::freetype::createFreeType2();
        ft->loadFontData(argv[f], 0);
        for (int digit = 0; digit < 10; ++digit) {
            for (int v = 0; v < 24; ++v) {
                const int height = static_cast<int>(Uniform(24, 48));
                cv::Mat colour(height + 16, height + 16, CV_8UC3, cv::Scalar(0, 0, 0)), img;
                const std::string text(1, static_cast<char>('0' + digit));
                int baseline = 0;
                const cv::Size size = ft->getTextSize(text, height, -1, &baseline);
                const cv::Point org((img.cols - size.width) / 2, (img.rows + size.height) / 2);
                ft->putText(colour, text, org, height, cv::Scalar(255, 255, 255), -1, cv::LINE_AA, true);
                cv::cvtColor(colour, img, cv::COLOR_BGR2GRAY);
                cv::Mat d = v == 0 ? img : Distort(img);
                if (v % 3 == 1)
                    cv::dilate(d, d, cv::Mat());
                train.push_back(MakeSample(d, static_cast<int>(Uniform(60, 180)), digit));
            }
        }
    }
    std::fprintf(stderr, "%zu training samples (%zu handwritten)\n", train.size(), handwritten);

    std::vector<int> labels;
    std::vector<std::vector<float>> inA, inB, inC, inD;
    for (const Sample& s : train) {
        labels.push_back(s.label);
        inA.push_back(AsFloats(s.f.contour));
        inB.push_back(AsFloats(s.f.skeleton));
        inC.push_back(AsFloats(s.f.peripheral));
        inD.push_back(AsFloats(s.f.grid));
    }
    const int epochs = 40;
    std::vector<float> tables[kNetCount];
    tables[kNetA] = TrainNet(kNetShapes[kNetA], inA, labels, epochs, "A");
    tables[kNetB] = TrainNet(kNetShapes[kNetB], inB, labels, epochs, "B");
    tables[kNetC] = TrainNet(kNetShapes[kNetC], inC, labels, epochs, "C");
    tables[kNetD] = TrainNet(kNetShapes[kNetD], inD, labels, epochs, "D");

    std::vector<std::vector<float>> inE;
    for (const Sample& s : train) {
        const auto in = CombinerInputs(EvaluateFeatureNets(tables, s.f));
        inE.emplace_back(in.begin(), in.end());
    }
    tables[kNetE] = TrainNet(kNetShapes[kNetE], inE, labels, 20, "E");

    for (int i = 0; i < kNetCount; ++i) {
        if (!WriteTable(std::string(argv[2]) + "/" + kDictNames[i], tables[i])) {
            std::fprintf(stderr, "cannot write %s\n", kDictNames[i]);
            return 1;
        }
    }
    if (!cv::imwrite(argv[3], heldOut, {cv::IMWRITE_PNG_BILEVEL, 1})) {
        std::fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }

    // Held-out figures, through the same decision the library makes.
    int right = 0, rejected = 0, wrongAccepted = 0;
    for (int digit = 0; digit < 10; ++digit)
        for (int k = 0; k < kHeldOutPerDigit; ++k) {
            const cv::Mat cell =
                heldOut(cv::Rect(k * kCell * kScale, digit * kCell * kScale, kCell * kScale, kCell * kScale));
            std::vector<uint8_t> bmp(cell.total());
            for (int y = 0; y < cell.rows; ++y)
                for (int x = 0; x < cell.cols; ++x)
                    bmp[y * cell.cols + x] = cell.at<uint8_t>(y, x) == 0;
            const Features f = ComputeFeatures(bmp.data(), cell.cols, cell.rows);
            const FeatureOutputs o = EvaluateFeatureNets(tables, f);
            const auto ein = CombinerInputs(o);
            const Decision d = Decide(o, EvaluateNet(kNetShapes[kNetE], tables[kNetE].data(), ein.data()));
            right += d.best == '0' + digit;
            rejected += d.accepted == '*';
            wrongAccepted += d.accepted != '*' && d.accepted != '0' + digit;
        }
    const int total = 10 * kHeldOutPerDigit;
    std::printf("held-out: best correct %.2f%%, rejected %.2f%%, accepted but wrong %.2f%%\n",
                100.0 * right / total, 100.0 * rejected / total, 100.0 * wrongAccepted / total);
    return 0;
}
