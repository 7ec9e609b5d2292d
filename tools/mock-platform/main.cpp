// mock-platform: a loopback stand-in for the marking platform.
//
//   mock-platform --data DIR [--record DIR] [--host 127.0.0.1]
//                 [--http-port N] [--https-port N --cert FILE --key FILE]
//                 [--port-file FILE]
//
// Port 0 picks a free port; --port-file receives "http=N" and "https=N" once
// the server listens. The API lives under /exam/ (the platform's API base is
// <root>/exam); template archives are served from DIR/files/ under /files/.
// /test/... answers the transport tests (slow, large, compressed replies).
// See README.md for the data folder.
#include <httplib.h>
#include <json/json.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "afx/codepage.h"
#include "tools/mock-platform/PlatformData.h"
#include "tools/mock-platform/Recorder.h"

using mock::DecodeIdentifier;
using mock::ParseQuery;
using mock::SafeName;
using mock::ToJson;

namespace {

// Settings from the command line, with the values used when an option is absent. An httpPort of 0
// means any free port. A negative httpsPort means no HTTPS server at all, while 0 or more turns it
// on and then needs both cert and key.
struct Options {
    std::string data = ".";
    std::string record;
    std::string host = "127.0.0.1";
    int httpPort = 8080;
    int httpsPort = -1;
    std::string cert, key, portFile;
};

const char* const kJson = "application/json; charset=utf-8";

void ReplyJson(httplib::Response& res, const Json::Value& value) {
    res.set_content(ToJson(value), kJson);
}
// Sends the text unchanged under the JSON content type, so a stored reply that is not valid JSON
// still reaches the client labelled as JSON.
void ReplyText(httplib::Response& res, const std::string& text) {
    res.set_content(text, kJson);
}

// A query value decoded as an identifier that may name a data file.
std::string Identifier(const std::map<std::string, std::string>& query, const char* key) {
    // A missing key, a value that cannot be decoded and a name SafeName refuses all come back as
    // the same empty string. Callers build file paths from the result, so they treat empty as "no
    // such record" and fall through to their default reply.
    const auto it = query.find(key);
    if (it == query.end())
        return std::string();
    const auto decoded = DecodeIdentifier(it->second);
    return decoded && SafeName(*decoded) ? *decoded : std::string();
}

// Answers the API from the data folder and the recorded uploads. One instance serves both the HTTP
// and the HTTPS server, whose handlers run on pool threads, so handlers may run at the same time.
// The mounted lambdas keep a pointer to it, so it must outlive both servers.
class Platform {
public:
    Platform(const Options& o) : m_data(o.data), m_recorder(o.record) {}

    void Mount(httplib::Server& server) {
        // Runs before routing for each request, so requests that match no route are recorded too.
        // Returning Unhandled lets the normal routing go on; Handled would end the request here.
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            m_recorder.Record(req);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.Get("/exam/checkuser", [this](const auto& q, auto& r) { CheckUser(q, r); });
        server.Get("/exam/getprojectinfo", [this](const auto& q, auto& r) { Projects(q, r); });
        server.Get("/exam/getpaperinfo", [this](const auto& q, auto& r) { Papers(q, r); });
        // The two student routes share one method and differ only in the data folder they read.
        server.Get("/exam/getstudentinfo", [this](const auto& q, auto& r) { Students(q, r, "students"); });
        server.Get("/exam/getstudentinfoxk",
                   [this](const auto& q, auto& r) { Students(q, r, "students_xk"); });
        server.Get("/exam/paperstatus", [this](const auto& q, auto& r) { PaperStatus(q, r); });
        server.Get("/exam/uploadstatus", [this](const auto& q, auto& r) { UploadStatus(q, r); });
        // The upload routes take a content reader, so httplib leaves the body unread and the
        // handler must consume it itself. ReadParts does so before the upload is looked at.
        server.Post("/exam/modelfileupload",
                    [this](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& c) {
                        ModelUpload(ReadParts(q, c), r);
                    });
        server.Post("/exam/fileupload",
                    [this](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& c) {
                        FileUpload(ReadParts(q, c), r);
                    });
        server.Get(R"(/files/(.+))", [this](const auto& q, auto& r) { File(q, r); });
        MountTests(server);
    }

private:
    void CheckUser(const httplib::Request& req, httplib::Response& res) {
        const auto query = ParseQuery(req.target);
        const std::string user = Identifier(query, "userid");
        // Nullopt stands for a password that is missing or cannot be decoded, which keeps it apart
        // from one that is present but empty.
        const auto password =
            query.count("userpassword") ? DecodeIdentifier(query.at("userpassword")) : std::nullopt;
        Json::Value reply;
        if (const auto users = m_data.ReadJson("users.json"); users && !user.empty() && password) {
            // The first entry matching both fields wins. A file without a "users" list yields a
            // null value, which iterates as empty, so the login falls through to the refusal
            // below.
            for (const Json::Value& u : (*users)["users"]) {
                if (u["userid"].asString() == user && u["password"].asString() == *password) {
                    reply["codeid"] = "0001";
                    // On success the message field carries the school's database name; on refusal
                    // it carries the error text.
                    reply["message"] = u["schooldb"].asString();
                    reply["schoolid"] = u["schoolid"].asString();
                    return ReplyJson(res, reply);
                }
            }
        }
        reply["codeid"] = "0002";
        reply["message"] = "用户名或密码错误";
        ReplyJson(res, reply);
    }

    // A stored reply file wins; it may hold anything, even text that is not
    // JSON. A file <name>.status beside it gives the reply's HTTP status.
    bool Stored(const std::string& folder, const std::string& name, httplib::Response& res) {
        // An empty name means Identifier found nothing usable. Without this check the path would
        // become "<folder>/.json".
        if (name.empty())
            return false;
        const auto text = m_data.ReadText(folder + "/" + name + ".json");
        if (!text)
            return false;
        // The status file is read only once the .json file was found, so a .status alone has no
        // effect. "503" gives 503, while "abc" parses as 0, falls outside 100 to 599 and leaves
        // the response's status untouched.
        if (const auto status = m_data.ReadText(folder + "/" + name + ".status")) {
            const int code = std::atoi(status->c_str());
            if (code >= 100 && code < 600)
                res.status = code;
        }
        ReplyText(res, *text);
        return true;
    }

    // Without a stored plan file the user gets a successful reply with an empty list rather than
    // an error.
    void Projects(const httplib::Request& req, httplib::Response& res) {
        if (Stored("plans", Identifier(ParseQuery(req.target), "userid"), res))
            return;
        Json::Value reply;
        reply["codeid"] = "0001";
        reply["plans"] = Json::arrayValue;
        ReplyJson(res, reply);
    }

    void Papers(const httplib::Request& req, httplib::Response& res) {
        const std::string project = Identifier(ParseQuery(req.target), "proid");
        if (Stored("papers", project, res))
            return;
        Json::Value reply;
        reply["codeid"] = "0001";
        reply["proid"] = project;
        // Set explicitly so that the reply holds an empty array; an untouched member would be
        // missing from the JSON.
        reply["papers"] = Json::arrayValue;
        ReplyJson(res, reply);
    }

    // data/<folder>/<proid>.json holds {"page_size": n, "students": [...]};
    // page k answers records k*n .. k*n+n-1. A stored page
    // data/<folder>/<proid>.<k>.json (with its .status) answers page k instead.
    void Students(const httplib::Request& req, httplib::Response& res, const std::string& folder) {
        const auto query = ParseQuery(req.target);
        const std::string project = Identifier(query, "proid");
        // A missing or non-numeric pageid counts as page 0, the first page.
        const int page = query.count("pageid") ? std::atoi(query.at("pageid").c_str()) : 0;
        // The page number is part of the name, so project "p1" and page 2 look for "p1.2.json".
        // The project is tested first because an empty one would still give the non-empty name
        // ".2", which Stored would not turn away.
        if (!project.empty() && Stored(folder, project + "." + std::to_string(page), res))
            return;
        Json::Value reply;
        reply["codeid"] = "0001";
        reply["proid"] = project;
        reply["students"] = Json::arrayValue;
        if (const auto all =
                project.empty() ? std::nullopt : m_data.ReadJson(folder + "/" + project + ".json")) {
            // A page size of zero or less falls back to 100; otherwise each page would be empty
            // and a client would stop at the first one.
            const int size =
                (*all).get("page_size", 100).asInt() > 0 ? (*all).get("page_size", 100).asInt() : 100;
            const Json::Value& students = (*all)["students"];
            const std::string endless = (*all).get("endless", "").asString();
            if (endless == "same") {
                // A platform that ignores the page number.
                for (int i = 0; i < size && i < static_cast<int>(students.size()); ++i)
                    reply["students"].append(students[i]);
            } else if (endless == "fresh") {
                // A platform that never sends the empty last page: every page
                // holds the stored records again, with new admission numbers.
                for (int i = 0; i < size && i < static_cast<int>(students.size()); ++i) {
                    // A copy, because the stored records are read through a const reference and
                    // the number is changed for this reply only.
                    Json::Value s = students[i];
                    // Admission number "1001" becomes "1001-2" on page 2, so a client that looks
                    // for repeated records sees new ones on every page.
                    s["examid"] = s["examid"].asString() + "-" + std::to_string(page);
                    reply["students"].append(s);
                }
            } else {
                // With a page size of 3 and 7 students, page 2 starts at 6 and holds one record,
                // and page 3 starts at 9 and is empty, which marks the end. The page >= 0 test
                // keeps a negative page from indexing before the first record.
                for (int i = page * size;
                     page >= 0 && i < (page + 1) * size && i < static_cast<int>(students.size()); ++i)
                    reply["students"].append(students[i]);
            }
        }
        ReplyJson(res, reply);
    }

    // "yes" once a template of the paper was uploaded, or when
    // data/paperstatus.json lists it: {"<proid>": ["<subid>", ...]}.
    void PaperStatus(const httplib::Request& req, httplib::Response& res) {
        const auto query = ParseQuery(req.target);
        const std::string project = Identifier(query, "proid"), paper = Identifier(query, "subid");
        // The stored reply is looked up by project alone, so one file answers for every paper of
        // that project.
        if (Stored("paperstatus", project, res))
            return;
        // The keys must stand in the order ModelUpload names its key fields, project then paper,
        // or the stored folder is not found.
        bool have = m_recorder.HasUpload("modelfileupload", {project, paper});
        // The list is consulted only when no upload was recorded. A project it does not mention
        // gives a null value and so no iterations.
        if (const auto listed = m_data.ReadJson("paperstatus.json"); listed && !have)
            for (const Json::Value& p : (*listed)[project])
                have = have || p.asString() == paper;
        Json::Value reply;
        reply["codeid"] = "0001";
        reply["ishave"] = have ? "yes" : "no";
        ReplyJson(res, reply);
    }

    // "0001" once the student's results arrived; data/uploadstatus/<exam_num>.json
    // overrides the reply.
    void UploadStatus(const httplib::Request& req, httplib::Response& res) {
        const auto query = ParseQuery(req.target);
        const std::string project = Identifier(query, "projectid"), paper = Identifier(query, "paperid"),
                          student = Identifier(query, "exam_num");
        // The override depends on the student alone and applies whichever project and paper were
        // asked for.
        if (Stored("uploadstatus", student, res))
            return;
        // FileUpload stores under project, paper and student in this same order. The query calls
        // the student exam_num, while the upload form calls it student_exam_num.
        const bool have = m_recorder.HasUpload("fileupload", {project, paper, student});
        Json::Value reply;
        reply["codeid"] = have ? "0001" : "0002";
        reply["message"] = have ? "上传成功" : "未找到上传数据";
        ReplyJson(res, reply);
    }

    // The parts of a multipart body in the order they were sent (the parsed
    // request keeps them sorted by name); nothing for any other body.
    static httplib::MultipartFormDataItems ReadParts(const httplib::Request& req,
                                                     const httplib::ContentReader& content) {
        httplib::MultipartFormDataItems parts;
        if (req.is_multipart_form_data()) {
            content(
                [&](const httplib::MultipartFormData& header) {
                    // The header callback comes once at the start of each part, so the data
                    // callback can rely on parts.back() being the part it belongs to.
                    parts.push_back(header);
                    return true;
                },
                [&](const char* data, size_t size) {
                    // The content of one part may arrive in several pieces, hence append rather
                    // than assign.
                    parts.back().content.append(data, size);
                    return true;
                });
        } else {
            // Reads and drops any other kind of body, so that its bytes are not left on the
            // connection ahead of the next request. The caller then works with an empty list.
            content([](const char*, size_t) { return true; });
        }
        return parts;
    }

    // data/modelfileupload/<projectid>.json (with its .status) answers instead,
    // and the upload is then not kept: the platform refused it.
    // data/modelfileupload/<projectid>.delay: milliseconds the platform takes
    // before it answers (a slow platform).
    void ModelUpload(const httplib::MultipartFormDataItems& parts, httplib::Response& res) {
        for (const httplib::MultipartFormData& part : parts) {
            // Only a text field named projectid is of interest. A file part of that name is passed
            // over, as is a value that SafeName refuses, since the value becomes part of a file
            // name.
            if (part.name != "projectid" || !part.filename.empty() || !SafeName(part.content))
                continue;
            // The wait comes after the body was read and before any answer, whether the upload is
            // then refused or accepted. It is held to 0 to 60000 ms, and text that is not a number
            // means no wait. The worker thread sleeps for the whole time.
            if (const auto delay = m_data.ReadText("modelfileupload/" + part.content + ".delay"))
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::clamp(std::atoi(delay->c_str()), 0, 60000)));
            if (Stored("modelfileupload", part.content, res))
                return;
        }
        Json::Value fields;
        m_recorder.StoreUpload("modelfileupload", {"projectid", "paperid"}, parts, NextUpload(), fields);
        Json::Value reply;
        bool ok = false;
        // The archive must be a real file part: a text field named zipfile has no file name and
        // does not count.
        for (const httplib::MultipartFormData& part : parts)
            ok = ok || (part.name == "zipfile" && !part.filename.empty());
        reply["codeid"] = ok ? "0001" : "0002";
        reply["message"] = ok ? "模板上传成功" : "缺少模板文件";
        ReplyJson(res, reply);
    }

    void FileUpload(const httplib::MultipartFormDataItems& parts, httplib::Response& res) {
        Json::Value fields;
        // These three field names set the folder levels, and their order must match the keys
        // UploadStatus passes to HasUpload.
        m_recorder.StoreUpload("fileupload", {"projectid", "paperid", "student_exam_num"}, parts,
                               NextUpload(), fields);
        Json::Value reply;
        reply["codeid"] = "0001";
        reply["message"] = "上传成功";
        ReplyJson(res, reply);
    }

    void File(const httplib::Request& req, httplib::Response& res) {
        std::string relative;
        std::string piece;
        // The route's (.+) also matches slashes, so this may be a path of several levels, such as
        // "a/b.zip".
        const std::string wanted = req.matches[1];
        // Runs one step past the end so that the last piece, which no slash follows, is checked
        // and added too. "a/b.zip" gives the pieces "a" and "b.zip" and the relative path
        // "/a/b.zip".
        for (size_t i = 0; i <= wanted.size(); ++i) {
            if (i == wanted.size() || wanted[i] == '/') {
                // Each piece is checked before it joins the path, so one refused piece ends the
                // request with 404 before any file is read.
                if (!SafeName(piece)) {
                    res.status = 404;
                    return;
                }
                relative += "/" + piece;
                piece.clear();
            } else {
                piece += wanted[i];
            }
        }
        const auto bytes = m_data.ReadText("files" + relative);
        if (!bytes) {
            res.status = 404;
            res.set_content("<html><body>404 Not Found</body></html>", "text/html");
            return;
        }
        res.set_content(*bytes, "application/zip");
    }

    // Numbers uploads of both kinds from 1 across both servers. It counts apart from the
    // recorder's request sequence, and it is atomic because uploads may be handled on several
    // threads at once.
    static long NextUpload() {
        static std::atomic<long> uploads{0};
        return ++uploads;
    }

    void MountTests(httplib::Server& server) {
        // The request as received: its target and headers.
        server.Get("/test/echo", [](const httplib::Request& req, httplib::Response& res) {
            Json::Value reply;
            reply["target"] = req.target;
            // A header sent more than once ends up with a single value, because each assignment
            // overwrites the one before.
            for (const auto& [k, v] : req.headers)
                reply["headers"][k] = v;
            ReplyJson(res, reply);
        });
        server.Get("/test/slow", [](const httplib::Request& req, httplib::Response& res) {
            const auto q = ParseQuery(req.target);
            const int ms = q.count("ms") ? std::atoi(q.at("ms").c_str()) : 3000;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            res.set_content("late", "text/plain");
        });
        // bytes of "0123456789" repeated, then the Chinese marker.
        server.Get("/test/big", [](const httplib::Request& req, httplib::Response& res) {
            const auto q = ParseQuery(req.target);
            // The count covers the digits only: bytes=12 gives "012345678901" and then the marker.
            // The running digits show where a piece went missing, and the marker shows that the
            // end arrived.
            const int n = q.count("bytes") ? std::atoi(q.at("bytes").c_str()) : 10000;
            std::string body;
            for (int i = 0; i < n; ++i)
                body += static_cast<char>('0' + i % 10);
            res.set_content(body + "考試結束", "text/plain; charset=utf-8");
        });
        server.Get("/test/status", [](const httplib::Request& req, httplib::Response& res) {
            const auto q = ParseQuery(req.target);
            res.status = q.count("code") ? std::atoi(q.at("code").c_str()) : 404;
            res.set_content("<html><body>status page</body></html>", "text/html");
        });
        server.Get("/test/raw", [](const httplib::Request& req, httplib::Response& res) {
            // A body with a zero byte in it: "ab\0cd" then 4096 "x" and "\0yz".
            (void)req;
            // The lengths are given explicitly because a string built from a plain literal would
            // stop at the first zero byte. The 5 bytes here and the 4091 that follow make 4096, so
            // the second zero byte sits at offset 4096.
            std::string body("ab\0cd", 5);
            body += std::string(4091, 'x') + std::string("\0yz", 3);
            res.set_content(body, "application/octet-stream");
        });
        server.Get("/test/deflate", [](const httplib::Request& req, httplib::Response& res) {
            const std::string text = "{\"message\":\"壓縮的回覆\"}";
            const auto accepted = req.get_header_value("Accept-Encoding");
            // A client that does not offer deflate gets the same text uncompressed.
            if (accepted.find("deflate") == std::string::npos) {
                res.set_content(text, kJson);
                return;
            }
            // compressBound gives the largest size the packed text can need. compress2 then sets
            // size to what it really used, and the buffer is cut to that so no trailing zero bytes
            // are sent.
            uLongf size = compressBound(text.size());
            std::string packed(size, '\0');
            compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                      reinterpret_cast<const Bytef*>(text.data()), text.size(), 6);
            packed.resize(size);
            res.set_header("Content-Encoding", "deflate");
            res.set_content(packed, kJson);
        });
        // n redirects through itself, then one to `to` (an absolute URL or a path).
        server.Get("/test/redirect", [](const httplib::Request& req, httplib::Response& res) {
            const int n = req.has_param("n") ? std::atoi(req.get_param_value("n").c_str()) : 0;
            const std::string to = req.get_param_value("to");
            // n=2 leads to n=1, then n=0, then the target: three redirects in all. The target was
            // decoded when it was read, so it is encoded again for the next hop; otherwise an "&"
            // inside it would split the query.
            if (n > 0) {
                res.set_redirect("/test/redirect?n=" + std::to_string(n - 1) +
                                     "&to=" + httplib::detail::encode_query_param(to),
                                 302);
            } else {
                res.set_redirect(to, 302);
            }
        });
        // `bytes` bytes of "x" without a length, one piece every `ms` milliseconds.
        // /test/drip/<bytes>/<ms>/... takes the same from the path, so that an
        // API base can point at it.
        server.Get(R"(/test/drip(/(\d+)/(\d+)/.*)?)", [](const httplib::Request& req,
                                                         httplib::Response& res) {
            // Group 1 is the optional tail, group 2 the bytes and group 3 the milliseconds. A
            // plain /test/drip also matches the pattern but leaves group 2 unmatched, and the
            // query parameters are used instead. /test/drip/50/200/exam/x means 50 bytes, 200 ms
            // apart.
            const bool inPath = req.matches.size() > 3 && req.matches[2].matched;
            const long bytes = inPath                   ? std::atol(req.matches[2].str().c_str())
                               : req.has_param("bytes") ? std::atol(req.get_param_value("bytes").c_str())
                                                        : 100;
            const int ms = inPath                ? std::atoi(req.matches[3].str().c_str())
                           : req.has_param("ms") ? std::atoi(req.get_param_value("ms").c_str())
                                                 : 500;
            const long piece = req.has_param("piece") ? std::atol(req.get_param_value("piece").c_str()) : 1;
            // The provider runs after this handler has returned, so it captures its values by
            // copy. It is called again until done() is signalled, with offset counting the bytes
            // already sent.
            res.set_chunked_content_provider("text/plain", [=](size_t offset, httplib::DataSink& sink) {
                if (static_cast<long>(offset) >= bytes) {
                    sink.done();
                    return true;
                }
                if (ms > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                // The last piece is cut to what remains: 10 bytes in pieces of 4 go out as 4, 4
                // and 2.
                const std::string chunk(
                    static_cast<size_t>(std::min(piece, bytes - static_cast<long>(offset))), 'x');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        // A deflated reply of `mb` megabytes of zero bytes: a few kilobytes on the wire.
        server.Get("/test/bomb", [](const httplib::Request& req, httplib::Response& res) {
            const long mb = req.has_param("mb") ? std::atol(req.get_param_value("mb").c_str()) : 64;
            z_stream z{};
            deflateInit(&z, 9);
            const std::string zeros(1 << 20, '\0');
            std::string packed;
            std::vector<char> out(1 << 16);
            // One round more than mb: the first mb rounds each feed a megabyte of zeros, and the
            // last feeds nothing and finishes the stream. The same input buffer serves every
            // round, so next_in is set back to its start each time.
            for (long i = 0; i <= mb; ++i) {
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
                z.avail_in = i < mb ? static_cast<uInt>(zeros.size()) : 0;
                const int flush = i < mb ? Z_NO_FLUSH : Z_FINISH;
                // A completely filled output buffer may mean that more is pending, so deflate is
                // called again until it leaves room.
                do {
                    z.next_out = reinterpret_cast<Bytef*>(out.data());
                    z.avail_out = static_cast<uInt>(out.size());
                    deflate(&z, flush);
                    packed.append(out.data(), out.size() - z.avail_out);
                } while (z.avail_out == 0);
            }
            deflateEnd(&z);
            // Sent whatever the client's Accept-Encoding says, unlike /test/deflate.
            res.set_header("Content-Encoding", "deflate");
            res.set_content(packed, "text/plain");
        });
        server.Get("/test/empty", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("", "text/plain");
        });
    }

    mock::PlatformData m_data;
    mock::Recorder m_recorder;
};

void Configure(httplib::Server& server) {
    // Several handlers sleep on their worker thread, so a pool of 32 lets other requests through
    // meanwhile. httplib takes ownership of the pool, and each server gets its own.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    // 256 MiB, or 268435456 bytes; httplib refuses a larger request body.
    server.set_payload_max_length(256u << 20);
}

// Returns the port really bound, or a negative number on failure, for a fixed port and a free one
// alike. Serving starts only with listen_after_bind, so the caller can learn the number first.
int Bind(httplib::Server& server, const std::string& host, int port) {
    if (port == 0)
        return server.bind_to_any_port(host);
    return server.bind_to_port(host, port) ? port : -1;
}

bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument and moves i past it, so the loop does not read a value as
        // an option. At the end of the line it yields an empty string: a final "--http-port"
        // therefore parses as 0 and picks a free port.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--data")
            o.data = next();
        else if (a == "--record")
            o.record = next();
        else if (a == "--host")
            o.host = next();
        else if (a == "--http-port")
            o.httpPort = std::atoi(next().c_str());
        else if (a == "--https-port")
            o.httpsPort = std::atoi(next().c_str());
        else if (a == "--cert")
            o.cert = next();
        else if (a == "--key")
            o.key = next();
        else if (a == "--port-file")
            o.portFile = next();
        else
            return false;
    }
    // Checked after the loop, so the options may come in any order. HTTPS without both a
    // certificate and a key is refused like an unknown option.
    return !(o.httpsPort >= 0 && (o.cert.empty() || o.key.empty()));
}

// A signal handler receives nothing but the signal number, so it reaches the servers through this
// array. The second entry stays null when HTTPS is off.
httplib::Server* g_servers[2] = {nullptr, nullptr};

void Stop(int) {
    for (httplib::Server* s : g_servers)
        if (s)
            s->stop();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArgs(argc, argv, options)) {
        std::cerr << "usage: mock-platform --data DIR [--record DIR] [--host H] [--http-port N]\n"
                     "                     [--https-port N --cert FILE --key FILE] [--port-file FILE]\n";
        return 2;
    }
    // Declared before the servers so that it is destroyed after them, since their handlers point
    // to it.
    Platform platform(options);

    httplib::Server http;
    Configure(http);
    platform.Mount(http);
    const int httpPort = Bind(http, options.host, options.httpPort);
    if (httpPort < 0) {
        std::cerr << "mock-platform: cannot listen on " << options.host << ":" << options.httpPort << "\n";
        return 1;
    }

    std::unique_ptr<httplib::SSLServer> https;
    int httpsPort = -1;
    if (options.httpsPort >= 0) {
        https = std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
        if (!https->is_valid()) {
            std::cerr << "mock-platform: cannot load the certificate\n";
            return 1;
        }
        Configure(*https);
        platform.Mount(*https);
        httpsPort = Bind(*https, options.host, options.httpsPort);
        if (httpsPort < 0) {
            std::cerr << "mock-platform: cannot listen on https port " << options.httpsPort << "\n";
            return 1;
        }
    }

    // Filled in once both servers are bound and before the handlers are installed, so Stop finds
    // the final pointers.
    g_servers[0] = &http;
    g_servers[1] = https.get();
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);

    std::thread secure;
    // listen_after_bind blocks until the server stops. The HTTP server occupies the main thread,
    // so HTTPS needs one of its own.
    if (https)
        secure = std::thread([&] { https->listen_after_bind(); });
    if (!options.portFile.empty()) {
        // Written under a temporary name and then renamed, so a test waiting for the port file
        // does not find it half written. The inner block closes the stream, and so flushes it,
        // before the rename.
        const std::string temp = options.portFile + ".tmp";
        {
            std::ofstream out(temp);
            out << "http=" << httpPort << "\n";
            if (https)
                out << "https=" << httpsPort << "\n";
        }
        std::rename(temp.c_str(), options.portFile.c_str());
    }
    std::cout << "mock-platform: http://" << options.host << ":" << httpPort << "/exam" << std::endl;
    http.listen_after_bind();
    if (https) {
        // The HTTP loop can also end without a signal, and the join would then wait forever on a
        // running HTTPS server. The join itself is needed because destroying a thread that is
        // still joinable terminates the program.
        https->stop();
        secure.join();
    }
    return 0;
}
