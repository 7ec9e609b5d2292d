// What the upload tests share: an exam database on the throwaway server with
// a subject's result rows and students, page images and cut-image folders in
// a folder of the test's own, the loopback platform's data and record
// folders, the loopback FTP server's root, and an observer that keeps what a
// run reported.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <unzip.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "afx/stringtable.h"
#include "afx/testing/TestFiles.h"
#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"
#include "ui/results/upload/ResultUploadRun.h"

namespace upload_test {

namespace fs = std::filesystem;

// A socket listening on a free loopback port; the port goes to `port`.
inline int ListenOnLoopback(int& port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, 8);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

using karvelo_test::Env;
using karvelo_test::ReadFile;
using karvelo_test::WriteFile;

inline Json::Value ParseJson(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::istringstream in(text);
    Json::parseFromStream(b, in, &v, &errors);
    return v;
}

// The first path piece of every entry of a zip archive (the student
// folders it holds).
inline std::set<std::string> ArchiveFolders(const fs::path& archive) {
    std::set<std::string> folders;
    unzFile z = unzOpen64(archive.c_str());
    if (!z) {
        ADD_FAILURE() << "cannot open " << archive;
        return folders;
    }
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
        char name[512];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        const std::string n = name;
        folders.insert(n.substr(0, n.find('/')));
    }
    unzClose(z);
    return folders;
}

// A message of the string table with a count and a place filled in.
inline std::string Formatted(int id, int count, const std::string& where) {
    CString text;
    text.Format(LoadStringById(id).GetString(), count, where.c_str());
    return text.str();
}

// A small real page image: a grey PNG of the given size in bytes or more
// (the pixels carry a pattern, so the encoder cannot squeeze it).
inline void WritePage(const fs::path& path, size_t atLeast = 0);

// Keeps what a run reported; every call may come from the run's thread.
struct RunRecorder : CUploadRunObserver {
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> marks;
    std::vector<std::string> added, messages;
    std::vector<int> positions;
    int upper = -1;
    std::string ended;
    std::atomic<int> endCount{0};

    void SetProgressRange(int u) override {
        std::lock_guard lock(mutex);
        upper = u;
    }
    void SetProgress(int p) override {
        std::lock_guard lock(mutex);
        positions.push_back(p);
    }
    void MarkPendingRow(const CString& admission, int uploaded) override {
        std::lock_guard lock(mutex);
        marks.emplace_back(admission.str(), uploaded);
    }
    void AddUploadedRow(const CString& admission, const CString& local, const CString&) override {
        std::lock_guard lock(mutex);
        added.push_back(admission.str() + "|" + local.str());
    }
    void ShowMessage(const CString& text) override {
        std::lock_guard lock(mutex);
        messages.push_back(text.str());
    }
    void RunEnded(const CString& message) override {
        std::lock_guard lock(mutex);
        ended = message.str();
        ++endCount;
    }
};

// One result row as recognition writes it, with the centre of its student.
struct Sheet {
    std::string admission;
    std::string centre;  // "" no centre number; "-" no stu_info row
    std::string imagePath;
    std::string result = "A_B_C";
    std::string absent = "0";
    std::string discipline = "0";
    std::string options = ".";
    std::string ab = "A";
    std::string nullFlag = "0", mult = "0", option = "0", abFlag = "0", way = "1", skewings = "0.5";
};

class UploadTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped())
            return;
        char pattern[] = "/tmp/karvelo-upload-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_url = Env("KARVELO_TEST_PLATFORM_URL");
        m_data = Env("KARVELO_TEST_PLATFORM_DATA");
        m_record = Env("KARVELO_TEST_PLATFORM_RECORD_DIR");
        m_ftpRoot = Env("KARVELO_TEST_FTP_ROOT");
        static std::atomic<int> counter{0};
        m_paperId = "P" + std::to_string(getpid()) + "x" + std::to_string(++counter);
    }
    void TearDown() override {
        std::error_code ec;
        for (const fs::path& p : m_remove)
            fs::remove_all(p, ec);
        if (!m_dir.empty())
            fs::remove_all(m_dir, ec);
        DatabaseTest::TearDown();
    }

    // An exam database named `alias` (made unique unless given) with the
    // subject sx_lk's tables.
    void MakeExam(const std::string& alias = "") {
        if (alias.empty()) {
            CString name = NewDatabase("up");
            name.Replace("_", "");
            m_alias = name;
        } else {
            m_alias = CString(alias);
            karvelo_test::RunSql("DROP DATABASE IF EXISTS `" + alias + "`");
        }
        m_databases.push_back(m_alias);
        ASSERT_TRUE(karvelo_test::RunSql("CREATE DATABASE `" + m_alias.str() + "`"));
        CMySQLOperation op;
        ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableStudent).str(), m_alias.str()));
        m_target.examAlias = m_alias;
        m_target.subjectAlias = "sx";
        m_target.typeAlias = "lk";
        m_target.cutPath = CString((m_dir / "cut").string());
        m_target.paperId = CString(m_paperId);
    }

    void AddSheet(const Sheet& s) {
        CMySQLOperation op = Database();
        op.m_result_info = "sx_lk_result_info";
        ASSERT_EQ(
            op.operate_info(m_alias,
                            std::vector<CString>{CString(s.admission), CString(s.admission),
                                                 CString(s.result), CString(s.imagePath), CString(s.ab),
                                                 CString(s.nullFlag), CString(s.mult), CString(s.absent),
                                                 CString(s.discipline), CString(s.option), CString(s.abFlag),
                                                 CString(s.way), CString(s.options), CString(s.skewings)},
                            kTableResult, kOpInsert),
            1);
        if (s.centre != "-") {
            ASSERT_TRUE(karvelo_test::RunSql(
                "INSERT INTO stu_info (stu_name, stu_admission, stu_center_no) "
                "VALUES ('x', '" +
                    s.admission + "', " + (s.centre.empty() ? "NULL" : "'" + s.centre + "'") + ")",
                m_alias.str()));
        }
    }

    CMySQLOperation Database() const { return Operation(); }

    CUploadSettings Settings() const {
        CUploadSettings s;
        s.apiBase = CString(m_url + "/exam");
        s.schoolDatabase = "school_db_1";
        s.groupId = 7;
        s.database = [this] { return Operation(); };
        s.ftp.serverAddress = CString(Env("KARVELO_TEST_FTP_HOST"));
        s.ftp.port = std::atoi(Env("KARVELO_TEST_FTP_PORT").c_str());
        s.ftp.userName = CString(Env("KARVELO_TEST_FTP_USER"));
        s.ftp.password = CString(Env("KARVELO_TEST_FTP_PASSWORD"));
        s.connectMs = 5000;
        return s;
    }

    // A run's record over the lists as the dialog loads them.
    std::shared_ptr<CUploadThreadParam> Param(const CUploadSettings& settings) {
        CUploadList list;
        EXPECT_EQ(LoadUploadList(Database(), m_target, list), 0);
        auto param = std::make_shared<CUploadThreadParam>();
        param->settings = settings;
        param->target = m_target;
        param->groups = std::make_shared<std::vector<CPendingGroup>>(std::move(list.groups));
        param->stop->store(0);
        param->uploadDone = &m_uploadDone;
        param->observer = m_recorder = std::make_shared<RunRecorder>();
        return param;
    }

    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        return karvelo_test::QueryRows(sql, m_alias.str());
    }

    // A data file of the loopback platform, removed after the test.
    void PutData(const std::string& relative, const std::string& bytes) {
        const fs::path p = fs::path(m_data) / relative;
        WriteFile(p, bytes);
        m_remove.push_back(p);
    }

    // Requests the platform received for this test's paper, by endpoint.
    std::vector<Json::Value> Requests(const std::string& path) {
        std::vector<Json::Value> found;
        std::ifstream in(m_record + "/requests.jsonl");
        std::string line;
        while (std::getline(in, line)) {
            Json::Value v = ParseJson(line);
            if (v["path"].asString() == path && v["decoded"]["paperid"].asString() == m_paperId)
                found.push_back(v);
        }
        return found;
    }
    fs::path UploadFolder(const std::string& admission) const {
        return fs::path(m_record) / "fileupload" / m_alias.str().substr(1) / m_paperId / admission;
    }

    fs::path m_dir;
    std::string m_url, m_data, m_record, m_ftpRoot, m_paperId;
    CString m_alias;
    CUploadTarget m_target;
    std::atomic<int> m_uploadDone{0};
    std::shared_ptr<RunRecorder> m_recorder;
    std::vector<fs::path> m_remove;
};

inline void WritePage(const fs::path& path, size_t atLeast) {
    // A real PNG: signature, IHDR, one stored (uncompressed) IDAT, IEND.
    auto crc = [](const std::string& bytes) {
        unsigned long c = 0xffffffffUL;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320UL & (0UL - (c & 1UL)));
        }
        return c ^ 0xffffffffUL;
    };
    auto be32 = [](unsigned long v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
        return s;
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(data.size()) + type + data + be32(crc(type + data));
    };
    const unsigned width = 64;
    unsigned height = 16;
    while ((width + 1) * height < atLeast)
        height *= 2;
    std::string raw;
    for (unsigned y = 0; y < height; ++y) {
        raw += '\0';
        for (unsigned x = 0; x < width; ++x)
            raw += static_cast<char>((x * 7 + y * 13) & 0xff);
    }
    // zlib stream of stored blocks (at most 65535 bytes each) with adler32.
    std::string z = "\x78\x01";
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n >= raw.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xff);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xff);
        z += static_cast<char>((~n >> 8) & 0xff);
        z += raw.substr(pos, n);
        pos += n;
        if (last)
            break;
    }
    unsigned long a = 1, b = 0;
    for (unsigned char ch : raw) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    z += be32((b << 16) | a);
    std::string ihdr = be32(width) + be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
    WriteFile(path, std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) +
                        chunk("IEND", ""));
}

}  // namespace upload_test
