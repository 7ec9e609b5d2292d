#include "sheetmodel/engine/GbText.h"

#include <iconv.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace sheetmodel {

namespace {

std::string Convert(const std::string& utf8) {
    iconv_t cd = iconv_open("GB2312", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no GB2312 conversion");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* to = out.data();
    size_t outLeft = out.size();
    size_t done = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (done == size_t(-1))
        throw std::runtime_error("text outside GB2312: " + utf8);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

const std::string& Gb(const char* utf8) {
    static std::mutex guard;
    static std::map<std::string, std::string> converted;
    std::lock_guard<std::mutex> lock(guard);
    auto found = converted.find(utf8);
    if (found == converted.end())
        found = converted.emplace(utf8, Convert(utf8)).first;
    return found->second;
}

}  // namespace sheetmodel
