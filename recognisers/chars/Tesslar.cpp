#include "recognisers/chars/Tesslar.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recognisers/chars/CharFeatures.h"
#include "recognisers/chars/CharNetwork.h"

namespace {

struct RecogNet {
    std::vector<float> tables[tesslar::kNetCount];
};

// Process-wide, as the callers use the library from one thread at a time.
std::unique_ptr<RecogNet> g_net;

}  // namespace

int ReadDics(const char* dir) {
    g_net = std::make_unique<RecogNet>();
    for (int i = 0; i < tesslar::kNetCount; ++i)
        g_net->tables[i].assign(tesslar::kNetShapes[i].WeightCount(), 0.0f);
    if (!dir)
        return 0;
    for (int i = 0; i < tesslar::kNetCount; ++i) {
        const std::string path = std::string(dir) + "/" + tesslar::kDictNames[i];
        std::ifstream in(path, std::ios::binary);
        if (!in)
            break;  // this table and the later ones stay zero
        // The files are little-endian floats, as is this machine.
        in.read(reinterpret_cast<char*>(g_net->tables[i].data()),
                static_cast<std::streamsize>(g_net->tables[i].size() * sizeof(float)));
        // A damaged file (NaN or infinite weights) would make every score
        // NaN: it counts as missing, so it and the later tables stay zero.
        bool finite = true;
        for (float w : g_net->tables[i])
            finite = finite && std::isfinite(w);
        if (!finite) {
            for (int j = i; j < tesslar::kNetCount; ++j)
                std::fill(g_net->tables[j].begin(), g_net->tables[j].end(), 0.0f);
            break;
        }
    }
    return 0;
}

void Recog(const unsigned char* pixels, const int* width, const int* height, char* best, char* accepted,
           float* score) {
    if (!width || !height || !best || !accepted || !score)
        return;
    const int w = *width, h = *height;
    if (w == 0 || h == 0)
        return;
    if (!g_net || !pixels || !tesslar::IsBitmapSizeSupported(w, h)) {
        *best = *accepted = '*';
        *score = 0.0f;
        return;
    }
    const tesslar::Features f = tesslar::ComputeFeatures(pixels, w, h);
    const tesslar::FeatureOutputs o = tesslar::EvaluateFeatureNets(g_net->tables, f);
    const auto combinerIn = tesslar::CombinerInputs(o);
    const tesslar::Outputs e = tesslar::EvaluateNet(tesslar::kNetShapes[tesslar::kNetE],
                                                    g_net->tables[tesslar::kNetE].data(), combinerIn.data());
    const tesslar::Decision d = tesslar::Decide(o, e);
    // Weights too large for float arithmetic can still overflow: never hand
    // back a score that is not a number.
    if (!std::isfinite(d.score)) {
        *best = *accepted = '*';
        *score = 0.0f;
        return;
    }
    *best = d.best;
    *accepted = d.accepted;
    *score = d.score;
}

void ReleaseDics(void) {
    g_net.reset();
}
