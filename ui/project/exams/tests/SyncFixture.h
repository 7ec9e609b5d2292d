// What the exam tests share: an exam made from a plan on the test server,
// the loopback platform's data folder to put its replies in, the requests it
// recorded, template folders and archives (hostile ones too), and a trash of
// the test's own.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <zip.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "afx/testing/ServiceCheck.h"
#include "afx/testing/TestFiles.h"
#include "database/testing/TestDatabase.h"
#include "element/Course.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "element/Template.h"
#include "ui/project/exams/ExamSync.h"
#include "ui/shell/plans/ExamPlan.h"
#include "ui/template/TemplateXml.h"

namespace exam_test {

namespace fs = std::filesystem;

using karvelo_test::Env;
using karvelo_test::ReadFile;
using karvelo_test::WriteFile;

// A zip archive written entry by entry, so that tests can also write names
// no packer of ours would write.
inline std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& entries,
                         const fs::path& at) {
    zipFile zip = zipOpen64(at.string().c_str(), 0);
    if (!zip)
        return std::string();
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
        zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    return ReadFile(at);
}

// A template folder of one-page templates with the given names, as the
// template editor saves it.
inline void MakeTemplateFolder(const fs::path& folder, const std::vector<CString>& names) {
    const fs::path images = folder.parent_path() / (folder.filename().string() + "-images");
    fs::create_directories(images);
    CCourse* course = CCourse::New("數學", "sx", "理科", "lk");
    for (size_t i = 0; i < names.size(); ++i) {
        const fs::path image = images / (std::to_string(i) + ".jpg");
        cv::imwrite(image.string(), cv::Mat(40 + static_cast<int>(i), 30, CV_8UC1, cv::Scalar(220)));
        CTemplate* t = CTemplate::New();
        t->SetName(names[i]);
        course->push_back(t);
        CPage* page = CPage::New("第一頁");
        page->SetImagePath(CString(image.string()));
        t->push_back(page);
        CLump* anchor = CLump::New("定位點", CRect(2, 2, 12, 12), kLumpRectAnchor);
        page->push_back(anchor);
        anchor->push_back(CLump::New("", CRect(1, 1, 5, 5), 0));
    }
    EXPECT_EQ(ExportTemplateXml(course, CString(folder.string()), 0), 1);
    course->clear_mem();
    CElement::Delete(course);
    fs::remove_all(images);
}

inline Json::Value Students(int count, const std::string& prefix, bool elective) {
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        Json::Value s;
        s["stuname"] = "學生" + std::to_string(i);
        s["examid"] = prefix + std::to_string(1000 + i);
        s["grade"] = "高三";
        s["klass"] = std::to_string(i % 7 + 1) + "班";
        s["school"] = "示範中學";
        s["beizhu"] = i == 0 ? "O'Neil, \"備註\"" : "";
        s["wenli"] = i % 2 ? "文科" : "理科";
        s["xingbie"] = i % 2 ? "女" : "男";
        s["kaodian"] = "A0" + std::to_string(i % 3 + 1);
        s["kaochang"] = "00" + std::to_string(i % 5);
        if (elective)
            s["subject"] = i % 2 ? "歷史" : "物理";
        list.append(s);
    }
    return list;
}

inline std::string JsonText(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

// An exam as the platform's plans make it, with the exam list table in `libs`.
inline bool MakeExam(const CString& libs, const CString& alias, const CMySQLOperation& settings,
                     const CString& name = "期中考試") {
    karvelo_test::RunSql(
        "CREATE TABLE IF NOT EXISTS exam_info (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, "
        "exam_info VARCHAR(500))",
        libs.str());
    return CreateExamFromPlan(CExamPlan{"高三", alias, name, "2024-05-01"}, settings);
}

// The loopback platform's data folder and record, for one exam: replies put
// there are removed again when the object goes.
class PlatformFiles {
public:
    PlatformFiles() {
        m_url = Env("KARVELO_TEST_PLATFORM_URL");
        m_data = Env("KARVELO_TEST_PLATFORM_DATA");
        m_record = Env("KARVELO_TEST_PLATFORM_RECORD_DIR");
    }
    ~PlatformFiles() {
        for (const fs::path& p : m_remove) {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    }
    bool HavePlatform() const { return !m_url.empty() && !m_data.empty(); }

    void RemoveAfter(const fs::path& p) { m_remove.push_back(p); }
    // A data file of the loopback platform, removed after the test.
    void PutData(const std::string& relative, const std::string& bytes) {
        const fs::path p = fs::path(m_data) / relative;
        WriteFile(p, bytes);
        RemoveAfter(p);
    }
    std::string Alias() const { return m_alias.str(); }

    // The getpaperinfo reply of this exam.
    void PutPapers(const Json::Value& papers, const std::string& proid = "",
                   const std::string& codeid = "0001") {
        Json::Value reply;
        reply["codeid"] = codeid;
        reply["proid"] = proid.empty() ? Alias() : proid;
        reply["papers"] = papers;
        PutData("papers/" + Alias() + ".json", JsonText(reply));
    }
    void PutStudents(int count, const std::string& prefix, bool elective = false) {
        Json::Value data;
        data["page_size"] = 100;
        data["students"] = Students(count, prefix, elective);
        PutData(std::string(elective ? "students_xk/" : "students/") + Alias() + ".json", JsonText(data));
    }
    static Json::Value Paper(const std::string& name, const std::string& type, const std::string& paperid,
                             const std::string& url) {
        Json::Value p;
        p["subname"] = name;
        p["subtype"] = type;
        p["subothername"] = name == "數學" ? "sx" : "yw";
        p["typeothername"] = type == "理科" ? "lk" : "wk";
        p["paperid"] = paperid;
        p["mobanurl"] = url;
        return p;
    }
    // An archive served at D:/files/<alias>/<name>; returns its mobanurl.
    std::string PutArchive(const std::string& name,
                           const std::vector<std::pair<std::string, std::string>>& entries) {
        const fs::path local = m_scratch / ("archive-" + name);
        PutData("files/" + Alias() + "/" + name, ZipOf(entries, local));
        RemoveAfter(fs::path(m_data) / "files" / Alias());
        return "D:/files/" + Alias() + "/" + name;
    }
    // An archive of a real template folder, nested one level: tpl/<sub>/...
    std::string PutTemplateArchive(const std::string& name, const std::vector<CString>& templates) {
        const fs::path source = m_scratch / ("tpl-" + name);
        MakeTemplateFolder(source / "paper", templates);
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& e : fs::directory_iterator(source / "paper"))
            entries.emplace_back("tpl/paper/" + e.path().filename().string(), ReadFile(e.path()));
        return PutArchive(name, entries);
    }

    // Requests the platform received for this exam, by endpoint.
    std::vector<Json::Value> Requests(const std::string& path) {
        std::vector<Json::Value> found;
        std::ifstream in(m_record + "/requests.jsonl");
        std::string line;
        while (std::getline(in, line)) {
            Json::Value v;
            std::istringstream s(line);
            Json::CharReaderBuilder b;
            std::string errors;
            if (Json::parseFromStream(b, s, &v, &errors) && v["path"].asString() == path &&
                v["decoded"]["proid"].asString() == Alias())
                found.push_back(v);
        }
        return found;
    }

    std::string m_url, m_data, m_record;
    fs::path m_scratch;  // where archives are put together
    CString m_alias;
    std::vector<fs::path> m_remove;
};

class SyncTest : public karvelo_test::DatabaseTest, public PlatformFiles {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped())
            return;
        if (!HavePlatform())
            KARVELO_SERVICE_MISSING("no loopback platform");
        ASSERT_TRUE(m_dir.isValid());
        m_scratch = m_dir.path().toStdString();
        m_program = fs::path(m_dir.path().toStdString()) / "program";
        fs::create_directories(m_program);
        // The trash of this test.
        fs::create_directories(m_dir.path().toStdString() + "/data");
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/data").toUtf8());
        m_alias = NewDatabase("sync");
        m_alias.Replace("_", "");
        m_databases.push_back(m_alias);
        ASSERT_TRUE(MakeExam(m_libs, m_alias, Operation()));
        RemoveAfter(fs::path(m_data) / "papers" / (m_alias.str() + ".json"));
    }

    CSyncSettings Settings() {
        CSyncSettings s;
        s.apiBase = CString(m_url + "/exam");
        s.serverBaseUrl = CString(m_url);
        s.operatorName = "demo";
        s.programFolder = CString(m_program.string());
        s.database = [] {
            CMySQLOperation op;
            karvelo_test::UseTestServer(op);
            return op;
        };
        return s;
    }

    // Runs the synchronisation; the messages it gave are in m_messages, the
    // progress steps in m_steps. `onStep` sees each step with the run (to
    // cancel it).
    bool Sync(bool students = true, const CSyncLimits& limits = CSyncLimits(),
              const std::function<void(CExamSync&, const CString&)>& onStep = nullptr) {
        m_messages.clear();
        m_steps.clear();
        m_asked = 0;
        CSyncSettings settings = Settings();
        settings.limits = limits;
        CExamSync sync(settings, [this](const CString& text) { m_messages.push_back(text); });
        sync.SetProgress([&](const CString& step) {
            m_steps.push_back(step);
            if (onStep)
                onStep(sync, step);
        });
        return sync.Synchronise(m_alias, [this, students] {
            ++m_asked;
            return students;
        });
    }

    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        return karvelo_test::QueryRows(sql, Alias());
    }
    int Count(const std::string& table) {
        return std::atoi(Rows("SELECT COUNT(*) FROM " + table)[0][0].c_str());
    }

    fs::path ExamFolder() const { return m_program / m_alias.str(); }

    QTemporaryDir m_dir;
    fs::path m_program;
    std::vector<CString> m_messages;
    std::vector<CString> m_steps;
    int m_asked = 0;
};

}  // namespace exam_test
