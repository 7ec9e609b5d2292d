/*
 * Numbers incoming requests and keeps them and their uploads on disk. Record appends one JSON line
 * per request, while StoreUpload sorts multipart parts into text fields and files and writes them
 * to a directory named by key values. HasUpload rebuilds that path and looks for the fields.json
 * that StoreUpload writes last. With an empty folder name nothing is written, yet numbering and
 * field filling still work. One mutex covers the writes of requests.jsonl and fields.json.
 */
#include "tools/mock-platform/Recorder.h"

#include <filesystem>
#include <fstream>

#include "afx/codepage.h"
#include "tools/mock-platform/PlatformData.h"

namespace fs = std::filesystem;

namespace mock {

Recorder::Recorder(std::string folder) : m_folder(std::move(folder)) {
    std::error_code ec;
    if (!m_folder.empty())
        fs::create_directories(m_folder, ec);
}

long Recorder::Record(const httplib::Request& request) {
    const long seq = ++m_sequence;
    if (m_folder.empty())
        return seq;
    Json::Value line;
    line["seq"] = static_cast<Json::Int64>(seq);
    line["method"] = request.method;
    line["path"] = request.path;
    line["target"] = request.target;
    for (const auto& [key, value] : ParseQuery(request.target)) {
        line["query"][key] = value;
        // Every value is tried, so a plain one that happens to be valid Base64, such as "2024",
        // gets an entry here too. The raw text stays under "query".
        if (const auto decoded = DecodeIdentifier(value))
            line["decoded"][key] = *decoded;
    }
    for (const auto& [key, value] : request.headers)
        line["headers"][key] = value;
    // Keeps lines of concurrent requests from mixing. The number was taken earlier, so lines may
    // land out of "seq" order.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::ofstream(m_folder + "/requests.jsonl", std::ios::app) << ToJson(line) << "\n";
    return seq;
}

namespace {
// File names come from the sender's own file system (UTF-8 here); an older
// sender's GBK name is still shown readably.
std::string FileNameText(const std::string& name) {
    // UTF-8 is tested first because converting it as GBK would garble it.
    return IsValidUtf8(name) ? name : GbkToUtf8(name);
}
}  // namespace

// Adds to the caller's fields: text parts become top-level members, file parts go under "files".
// Returns the upload's directory, or an empty string when nothing is stored.
std::string Recorder::StoreUpload(const std::string& kind,
                                  const std::initializer_list<std::string>& keyFields,
                                  const httplib::MultipartFormDataItems& parts, long sequence,
                                  Json::Value& fields) {
    fields["parts"] = Json::arrayValue;
    for (const httplib::MultipartFormData& part : parts) {
        Json::Value entry;
        entry["name"] = part.name;
        if (!part.filename.empty()) {
            entry["filename"] = FileNameText(part.filename);
            fields["files"][part.name]["filename"] = FileNameText(part.filename);
            fields["files"][part.name]["size"] = static_cast<Json::UInt64>(part.content.size());
        } else {
            fields[part.name] = GbkToUtf8(part.content);
        }
        fields["parts"].append(entry);
    }
    fields["seq"] = static_cast<Json::Int64>(sequence);
    if (m_folder.empty())
        return std::string();
    fs::path dir = fs::path(m_folder) / kind;
    for (const std::string& key : keyFields) {
        const std::string value = fields.get(key, "").asString();
        // A missing key field reads as "", which SafeName refuses, so it gets the substitute name
        // too. With sequence 7 that is "_unsafe_7", which keeps the path below the kind's
        // directory.
        dir /= SafeName(value) ? value : "_unsafe_" + std::to_string(sequence);
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const httplib::MultipartFormData& part : parts) {
        // Files are kept under the part's name; the sent file name is in
        // fields.json.
        if (part.filename.empty() || !SafeName(part.name))
            continue;
        std::ofstream(dir / part.name, std::ios::binary)
            .write(part.content.data(), static_cast<std::streamsize>(part.content.size()));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Written after the files, since HasUpload takes its presence as the sign of a stored upload.
    // A later upload with the same keys replaces it.
    std::ofstream(dir / "fields.json") << ToJson(fields) << "\n";
    return dir.string();
}

// The keys must be values in the order of StoreUpload's key fields, because each one is a
// directory level. A value that SafeName refuses was stored under a substitute name, so the answer
// for it is false.
bool Recorder::HasUpload(const std::string& kind, const std::initializer_list<std::string>& keys) const {
    if (m_folder.empty())
        return false;
    fs::path dir = fs::path(m_folder) / kind;
    for (const std::string& key : keys) {
        if (!SafeName(key))
            return false;
        dir /= key;
    }
    std::error_code ec;
    return fs::exists(dir / "fields.json", ec);
}

}  // namespace mock
