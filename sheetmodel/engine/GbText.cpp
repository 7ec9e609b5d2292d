#include "sheetmodel/engine/GbText.h"

#include <iconv.h>

#include <map>
#include <mutex>

namespace sheetmodel {

namespace {

// The words are fixed and all lie in GB2312; should the conversion itself be
// missing, the bytes stay as written rather than throw through the C interface.
std::string Convert(const std::string& utf8) {
    iconv_t cd = iconv_open("GB2312", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return utf8;
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* to = out.data();
    size_t outLeft = out.size();
    size_t done = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (done == size_t(-1))
        return utf8;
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
