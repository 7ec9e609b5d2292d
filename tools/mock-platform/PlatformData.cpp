/*
 * Decodes the pieces of a request target and reads text or JSON from the mock's data folder.
 * ParseQuery splits a target into decoded pairs, and a value from it can go on to
 * DecodeIdentifier, which runs DecodeBase64 and then turns the GBK bytes into UTF-8. ReadJson
 * builds on ReadText in the same way, and in both chains a nullopt from the first step is passed
 * on.
 */
#include "tools/mock-platform/PlatformData.h"

#include <fstream>
#include <sstream>

#include "afx/codepage.h"

namespace mock {

namespace {
int Hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must exist and be hex, otherwise the '%' is kept literally. "%41" gives 4 *
        // 16 + 1 = 65, the letter A.
        if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
            out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}
}  // namespace

std::map<std::string, std::string> ParseQuery(const std::string& target) {
    std::map<std::string, std::string> out;
    const size_t q = target.find('?');
    if (q == std::string::npos)
        return out;
    std::stringstream in(target.substr(q + 1));
    std::string pair;
    // Splitting comes before decoding, so an encoded "%26" or "%3D" stays inside its value. Only
    // the first '=' separates, which keeps Base64 padding in the value. A repeated key keeps its
    // last value.
    while (std::getline(in, pair, '&')) {
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        if (eq == std::string::npos)
            out[PercentDecode(pair)] = "";
        else
            out[PercentDecode(pair.substr(0, eq))] = PercentDecode(pair.substr(eq + 1));
    }
    return out;
}

std::optional<std::string> DecodeBase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    size_t pad = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            // Padding may fill only the last two places: in four characters, index 2 passes and
            // index 1 is refused.
            if (i + 2 < text.size())
                return std::nullopt;
            ++pad;
            continue;
        }
        if (pad)
            return std::nullopt;
        const size_t v = alphabet.find(c);
        if (v == std::string::npos)
            return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        // Fewer than 8 bits are pending between rounds. For "TWE=", 19 and 22 make 12 bits, which
        // yield 'M' and leave 4; the next 6 complete 'a', and the 2 left over are dropped.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

std::optional<std::string> DecodeIdentifier(const std::string& base64) {
    const auto raw = DecodeBase64(base64);
    if (!raw)
        return std::nullopt;
    return GbkToUtf8(*raw);
}

bool SafeName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fall below 0x20.
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20)
            return false;
    return true;
}

std::string ToJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    // No indentation keeps the value on one line, as the one-record-per-line requests.jsonl needs.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

std::optional<std::string> PlatformData::ReadText(const std::string& relative) const {
    std::ifstream in(m_folder + "/" + relative, std::ios::binary);
    if (!in)
        return std::nullopt;
    // An empty file gives an empty string, not nullopt.
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<Json::Value> PlatformData::ReadJson(const std::string& relative) const {
    const auto text = ReadText(relative);
    if (!text)
        return std::nullopt;
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(*text);
    if (!Json::parseFromStream(builder, in, &root, &errors))
        return std::nullopt;
    return root;
}

}  // namespace mock
