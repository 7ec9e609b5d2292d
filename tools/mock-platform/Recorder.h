// What the mock platform received, kept in a folder for the tests:
//   requests.jsonl                       one JSON line per request
//   modelfileupload/<projectid>/<paperid>/     fields.json and the archive
//   fileupload/<projectid>/<paperid>/<exam_num>/ fields.json and the images
#pragma once

#include <httplib.h>
#include <json/json.h>

#include <atomic>
#include <mutex>
#include <string>

namespace mock {

class Recorder {
public:
    explicit Recorder(std::string folder);

    // Appends the request line; returns its sequence number.
    long Record(const httplib::Request& request);

    // Stores a multipart upload, its parts in the order they arrived, under
    // <kind>/<keys...>. Text fields are converted from GBK; file names are
    // kept as sent. fields.json holds each text field by name, each file
    // part under "files", and "parts": every part's name (and file name) in
    // order, repeated names included. Returns the folder, or empty when it
    // could not be stored.
    std::string StoreUpload(const std::string& kind, const std::initializer_list<std::string>& keyFields,
                            const httplib::MultipartFormDataItems& parts, long sequence, Json::Value& fields);

    // True when <kind>/<keys...> was stored.
    bool HasUpload(const std::string& kind, const std::initializer_list<std::string>& keys) const;

private:
    std::string m_folder;
    std::mutex m_mutex;
    std::atomic<long> m_sequence{0};
};

}  // namespace mock
