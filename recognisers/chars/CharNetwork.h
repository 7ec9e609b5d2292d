// The five feed-forward networks of the digit classifier and the decision
// that turns their outputs into a digit and a trust verdict.
#pragma once

#include <array>
#include <vector>

#include "recognisers/chars/CharFeatures.h"

namespace tesslar {

struct NetShape {
    int inputs;
    int hidden;
    int outputs;
    int WeightCount() const { return (inputs + 1) * hidden + (hidden + 1) * outputs; }
};

// In dictionary order: tessdict001 .. tessdict005.
enum NetIndex { kNetC = 0, kNetA = 1, kNetB = 2, kNetD = 3, kNetE = 4, kNetCount = 5 };
extern const NetShape kNetShapes[kNetCount];
extern const char* const kDictNames[kNetCount];
constexpr int kOutputs = 20;
constexpr int kCombinerInputs = 40;

using Outputs = std::array<float, kOutputs>;

// Evaluates one network on its byte or float inputs (each scaled by 0.1 first).
Outputs EvaluateNet(const NetShape& shape, const float* weights, const float* inputs);
Outputs EvaluateNet(const NetShape& shape, const float* weights, const uint8_t* inputs);

struct FeatureOutputs {
    Outputs a, b, c, d;
};
FeatureOutputs EvaluateFeatureNets(const std::vector<float> (&tables)[kNetCount], const Features& f);
std::array<float, kCombinerInputs> CombinerInputs(const FeatureOutputs& o);

struct ScoredClass {
    float score;
    char cls;
};
// Ascending quicksort, in place; equal scores end where this sort leaves them.
void SortScoredClasses(ScoredClass* pairs, int lo, int hi);

struct Decision {
    char best;
    char accepted;
    float score;
};
Decision Decide(const FeatureOutputs& o, const Outputs& e);

}  // namespace tesslar
