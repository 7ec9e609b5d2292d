// The mock platform's data folder and the small codecs its requests need.
#pragma once

#include <json/json.h>

#include <map>
#include <optional>
#include <string>

namespace mock {

// Raw query of a request target: values percent-decoded, "+" kept (the
// platform's Base64 values travel unencoded).
std::map<std::string, std::string> ParseQuery(const std::string& target);

// Standard Base64; nullopt for text that is not Base64.
std::optional<std::string> DecodeBase64(const std::string& text);

// A Base64 identifier of a query (GBK bytes) as UTF-8; nullopt when it does
// not decode.
std::optional<std::string> DecodeIdentifier(const std::string& base64);

// True when the text can name one file in a folder.
bool SafeName(const std::string& name);

std::string ToJson(const Json::Value& value);

class PlatformData {
public:
    explicit PlatformData(std::string folder) : m_folder(std::move(folder)) {}
    const std::string& Folder() const { return m_folder; }

    // The text of <folder>/<relative>; nullopt when missing.
    std::optional<std::string> ReadText(const std::string& relative) const;
    // Parsed JSON of <folder>/<relative>; nullopt when missing or not JSON.
    std::optional<Json::Value> ReadJson(const std::string& relative) const;

private:
    std::string m_folder;
};

}  // namespace mock
