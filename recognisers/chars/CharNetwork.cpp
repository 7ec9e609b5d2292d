/*
 * Runs small two-layer sigmoid networks and turns their outputs into a digit. The four feature
 * networks are evaluated first; CombinerInputs folds their outputs into the input of the fifth,
 * and Decide takes both sets. Outputs k and k + 10 belong to the same digit k throughout. Nothing
 * is kept between calls: the weights come from the caller, laid out as Evaluate reads them and
 * WeightCount long.
 */
#include "recognisers/chars/CharNetwork.h"

#include <cmath>
#include <utility>

namespace tesslar {

// Indexed by NetIndex, as kDictNames is, so the two tables must keep the same order.
const NetShape kNetShapes[kNetCount] = {
    {64, 30, 20},  // C: peripheral directions
    {60, 30, 20},  // A: contour codes
    {60, 30, 20},  // B: skeleton directions
    {64, 30, 20},  // D: grid density
    {40, 15, 20},  // E: combiner
};
const char* const kDictNames[kNetCount] = {"tessdict001.dic", "tessdict002.dic", "tessdict003.dic",
                                           "tessdict004.dic", "tessdict005.dic"};

namespace {
// Weights lie row by row, hidden units first, with the bias weight last in a row; layer0 therefore
// needs inputs + 1 values ending in 1. For the 64-30-20 shape the output rows begin at 65 * 30 =
// 1950.
Outputs Evaluate(const NetShape& s, const float* w, const std::vector<float>& layer0) {
    std::vector<float> layer1(s.hidden + 1);
    for (int j = 0; j < s.hidden; ++j) {
        long double sum = 0;
        const float* row = w + static_cast<size_t>(s.inputs + 1) * j;
        for (int k = 0; k <= s.inputs; ++k)
            sum += static_cast<long double>(row[k]) * layer0[k];
        layer1[j] = static_cast<float>(1.0L / (1.0L + std::exp(-sum)));
    }
    layer1[s.hidden] = 1.0f;
    Outputs out{};
    const float* outW = w + static_cast<size_t>(s.inputs + 1) * s.hidden;
    for (int j = 0; j < s.outputs && j < kOutputs; ++j) {
        long double sum = 0;
        const float* row = outW + static_cast<size_t>(s.hidden + 1) * j;
        for (int k = 0; k <= s.hidden; ++k)
            sum += static_cast<long double>(row[k]) * layer1[k];
        out[j] = static_cast<float>(1.0L / (1.0L + std::exp(-sum)));
    }
    return out;
}
}  // namespace

Outputs EvaluateNet(const NetShape& s, const float* w, const float* inputs) {
    std::vector<float> layer0(s.inputs + 1);
    for (int i = 0; i < s.inputs; ++i)
        layer0[i] = inputs[i] * 0.1f;
    layer0[s.inputs] = 1.0f;
    return Evaluate(s, w, layer0);
}

Outputs EvaluateNet(const NetShape& s, const float* w, const uint8_t* inputs) {
    std::vector<float> asFloat(inputs, inputs + s.inputs);
    return EvaluateNet(s, w, asFloat.data());
}

FeatureOutputs EvaluateFeatureNets(const std::vector<float> (&t)[kNetCount], const Features& f) {
    FeatureOutputs o;
    o.a = EvaluateNet(kNetShapes[kNetA], t[kNetA].data(), f.contour);
    o.b = EvaluateNet(kNetShapes[kNetB], t[kNetB].data(), f.skeleton);
    o.c = EvaluateNet(kNetShapes[kNetC], t[kNetC].data(), f.peripheral);
    o.d = EvaluateNet(kNetShapes[kNetD], t[kNetD].data(), f.grid);
    return o;
}

std::array<float, kCombinerInputs> CombinerInputs(const FeatureOutputs& o) {
    std::array<float, kCombinerInputs> in{};
    for (int k = 0; k < 10; ++k) {
        // The factor 10 undoes the 0.1 of EvaluateNet. The slot order c, d, b, a is tied to the
        // combiner's weights, which are matched by position.
        in[k] = (o.c[k] + o.c[k + 10]) * 10;
        in[10 + k] = (o.d[k] + o.d[k + 10]) * 10;
        in[20 + k] = (o.b[k] + o.b[k + 10]) * 10;
        in[30 + k] = (o.a[k] + o.a[k + 10]) * 10;
    }
    return in;
}

void SortScoredClasses(ScoredClass* p, int lo, int hi) {
    while (lo < hi) {
        // Held by value, since the swaps may move the pivot element.
        const float pivot = p[(lo + hi) / 2].score;
        int i = lo, j = hi;
        do {
            while (p[i].score < pivot)
                ++i;
            while (p[j].score > pivot)
                --j;
            if (i <= j) {
                std::swap(p[i], p[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (i < hi)
            SortScoredClasses(p, i, hi);
        hi = j;
    }
}

Decision Decide(const FeatureOutputs& o, const Outputs& e) {
    ScoredClass pairs[10];
    for (int k = 0; k < 10; ++k)
        pairs[k] = {e[k] + e[k + 10], static_cast<char>('0' + k)};
    SortScoredClasses(pairs, 0, 9);
    Decision d;
    d.best = d.accepted = pairs[9].cls;
    const int k = pairs[9].cls - '0';
    d.score = e[k] > e[k + 10] ? e[k] : e[k + 10];

    float total = 0;
    for (int i = 0; i < 10; ++i) {
        const float combined = 0.3f * (o.c[i] + o.c[i + 10]) + 0.1f * (o.a[i] + o.a[i + 10]) +
                               0.2f * (o.b[i] + o.b[i + 10]) + 0.4f * (o.d[i] + o.d[i + 10]) + e[i] +
                               e[i + 10];
        pairs[i] = {combined, static_cast<char>('0' + i)};
        total += combined;
    }
    SortScoredClasses(pairs, 0, 9);
    const float top = pairs[9].score, second = pairs[8].score;
    // The vote judges trust and leaves the digit to the combiner. Ten equal sums of 2 give a limit
    // of (40 - 2 - 2) / 4 = 9, so 2 is refused; a lone 3.8 faces 0.95 and passes.
    if (top < (2 * total - top - second) * 0.25f)
        d.accepted = '*';
    return d;
}

}  // namespace tesslar
