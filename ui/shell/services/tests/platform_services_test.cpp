// The loopback services other subsystems test against: uploads to the mock
// platform are recorded and confirmed, and the FTP server takes files.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <sstream>

#include "afx/codepage.h"
#include "ui/shell/services/Base64.h"
#include "ui/shell/services/HttpClient.h"
#include "ui/shell/services/tests/PlatformReplies.h"
#include "ui/shell/services/tests/TestFolder.h"

namespace {

// A multipart POST; text parts in GBK as the platform reads them.
CURLcode Post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
              const std::vector<std::pair<std::string, std::string>>& files) {
    CURL* curl = curl_easy_init();
    curl_mime* mime = curl_mime_init(curl);
    // Text parts are added before file parts, each group in vector order, and libcurl sends them
    // in that order. The upload test relies on it when it compares the recorded names.
    for (const auto& [name, value] : fields) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, name.c_str());
        const std::string gbk = Utf8ToGbk(value);
        // The length is passed explicitly and libcurl copies the bytes, so gbk may go out of scope
        // before the transfer.
        curl_mime_data(part, gbk.data(), gbk.size());
    }
    for (const auto& [name, path] : files) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, name.c_str());
        // Only the path is stored here; the file is read during curl_easy_perform, so it must
        // still exist then. The last component of the path is sent as the file name.
        curl_mime_filedata(part, path.c_str());
    }
    // An empty value removes the "Expect: 100-continue" header, which libcurl may otherwise add to
    // a larger POST and then wait for an answer to.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // The unary plus turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs. Returning s * n reports the reply as consumed; a smaller number
    // would make the transfer fail.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    // The result covers the transfer only. An HTTP error status still gives CURLE_OK, because
    // CURLOPT_FAILONERROR is not set, so the tests check the recorded files and later status
    // replies as well.
    const CURLcode rc = curl_easy_perform(curl);
    // libcurl does not copy the header list, so it can be freed only after the transfer.
    curl_slist_free_all(headers);
    curl_mime_free(mime);
    curl_easy_cleanup(curl);
    return rc;
}

}  // namespace

TEST(PlatformServices, UploadsAreRecordedAndConfirmed) {
    const std::string base = Env("KARVELO_TEST_PLATFORM_URL"),
                      record = Env("KARVELO_TEST_PLATFORM_RECORD_DIR");
    ASSERT_FALSE(base.empty()) << "run through ./test.sh";
    TestFolder t;
    t.Put("p1.jpg", "page one");
    t.Put("第2頁.jpg", "page two");
    t.Put("tpl.zip", "zip bytes");
    CHttpClient client;
    std::string reply;
    // Identifiers in the query go through EncodeQueryIdentifier, while the multipart fields below
    // carry the same numbers as plain text. The same URL is asked before and after the upload, and
    // codeid must change from 0002 to 0001.
    const std::string status = base + "/exam/uploadstatus?projectid=" + EncodeQueryIdentifier("9901").str() +
                               "&paperid=" + EncodeQueryIdentifier("990101").str() +
                               "&exam_num=" + EncodeQueryIdentifier("20240099").str();
    ASSERT_EQ(client.ExecuteGetRequest(status.c_str(), reply), 0);
    EXPECT_EQ(Parse(reply)["codeid"].asString(), "0002");  // nothing uploaded yet

    ASSERT_EQ(Post(base + "/exam/fileupload",
                   {{"projectid", "9901"},
                    {"paperid", "990101"},
                    {"paperdir", "sx_lk"},
                    {"student_exam_num", "20240099"},
                    {"stu_result", "A,B,中"}},
                   {{"imgfile_1", (t / "p1.jpg").string()}, {"imgfile_2", (t / "第2頁.jpg").string()}}),
              CURLE_OK);
    // The folder is made of the projectid, paperid and student_exam_num values sent above, so
    // changing one of them means changing this path.
    const auto dir = std::filesystem::path(record) / "fileupload/9901/990101/20240099";
    // Post sent the text as GBK, yet the comparison is with UTF-8, so this also covers the
    // conversion on the way.
    const Json::Value fields = Parse(ReadFile(dir / "fields.json"));
    EXPECT_EQ(fields["stu_result"].asString(), "A,B,中");
    // File names arrive as the sender's file system spells them.
    EXPECT_EQ(fields["files"]["imgfile_2"]["filename"].asString(), "第2頁.jpg");
    // The parts in the order sent: the text fields, then the images.
    std::string order;
    for (const Json::Value& part : fields["parts"])
        order += part["name"].asString() + " ";
    EXPECT_EQ(order, "projectid paperid paperdir student_exam_num stu_result imgfile_1 imgfile_2 ");
    EXPECT_EQ(ReadFile(dir / "imgfile_1"), "page one");
    ASSERT_EQ(client.ExecuteGetRequest(status.c_str(), reply), 0);
    EXPECT_EQ(Parse(reply)["codeid"].asString(), "0001");

    // Paper 990102 is not the one used above, so the student upload cannot account for the later
    // "yes". This query names the two identifiers proid and subid.
    const std::string paper = base + "/exam/paperstatus?proid=" + EncodeQueryIdentifier("9901").str() +
                              "&subid=" + EncodeQueryIdentifier("990102").str();
    ASSERT_EQ(client.ExecuteGetRequest(paper.c_str(), reply), 0);
    EXPECT_EQ(Parse(reply)["ishave"].asString(), "no");
    ASSERT_EQ(Post(base + "/exam/modelfileupload",
                   {{"projectid", "9901"}, {"paperid", "990102"}, {"userid", "ZGVtbw=="}},
                   {{"zipfile", (t / "tpl.zip").string()}}),
              CURLE_OK);
    EXPECT_EQ(ReadFile(std::filesystem::path(record) / "modelfileupload/9901/990102/zipfile"), "zip bytes");
    ASSERT_EQ(client.ExecuteGetRequest(paper.c_str(), reply), 0);
    EXPECT_EQ(Parse(reply)["ishave"].asString(), "yes");

    // Template archives come from the data folder; paths cannot leave it.
    const std::string data = Env("KARVELO_TEST_PLATFORM_DATA");
    std::filesystem::create_directories(std::filesystem::path(data) / "files/9901");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is requested.
    std::ofstream(std::filesystem::path(data) / "files/9901/sx.zip") << "archive";
    ASSERT_EQ(client.ExecuteGetRequest((base + "/files/9901/sx.zip").c_str(), reply), 0);
    EXPECT_EQ(reply, "archive");
    // Decoded, the path climbs from files/9901 to users.json in the data folder. The encoded
    // slashes keep the dots from being resolved as ordinary path steps on the sending side. Only
    // the reply text is checked.
    ASSERT_EQ(client.ExecuteGetRequest((base + "/files/9901/..%2F..%2Fusers.json").c_str(), reply), 0);
    EXPECT_EQ(reply.find("password"), std::string::npos);
}

TEST(PlatformServices, FtpServerTakesFiles) {
    const std::string host = Env("KARVELO_TEST_FTP_HOST"), root = Env("KARVELO_TEST_FTP_ROOT");
    ASSERT_FALSE(host.empty()) << "run through ./test.sh";
    TestFolder t;
    t.Put("key.xls", "workbook");
    FILE* in = std::fopen((t / "key.xls").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    CURL* curl = curl_easy_init();
    const std::string url = "ftp://" + host + ":" + Env("KARVELO_TEST_FTP_PORT") + "/svc_test/key.xls";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, Env("KARVELO_TEST_FTP_USER").c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, Env("KARVELO_TEST_FTP_PASSWORD").c_str());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // With no read callback set, libcurl reads from this FILE* itself, so it must stay open until
    // the transfer ends.
    curl_easy_setopt(curl, CURLOPT_READDATA, in);
    // Lets libcurl create svc_test on the server when it is not there yet.
    curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, CURLFTP_CREATE_DIR);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // EXPECT rather than ASSERT, so a failed transfer still reaches the cleanup of the handle and
    // the file.
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    curl_easy_cleanup(curl);
    std::fclose(in);
    EXPECT_EQ(ReadFile(std::filesystem::path(root) / "svc_test/key.xls"), "workbook");
}
