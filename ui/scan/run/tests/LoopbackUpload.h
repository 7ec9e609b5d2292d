// The archive upload beside a run as the recognition screen hands it over,
// aimed at the loopback FTP server: the starter a run's record keeps, what
// the upload thread said, and its end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "element/Course.h"
#include "element/Examination.h"
#include "ui/results/upload/RecognitionUpload.h"
#include "ui/shell/services/TextConvert.h"

namespace runfixture {

class LoopbackUpload {
public:
    LoopbackUpload() : m_root(Env("KARVELO_TEST_FTP_ROOT")) {}
    ~LoopbackUpload() {
        WaitDone();
        if (!m_remote.empty())
            std::filesystem::remove_all(m_remote);
    }
    bool Available() const { return !m_root.empty(); }

    // Archives of `count` students, in the exam's own remote folder.
    ResultUploadStarter Starter(CExamination& exam, std::function<CMySQLOperation()> database, int count) {
        CResultUploadContext context;
        context.settings.ftp.serverAddress = CString(Env("KARVELO_TEST_FTP_HOST"));
        context.settings.ftp.port = std::atoi(Env("KARVELO_TEST_FTP_PORT").c_str());
        context.settings.ftp.userName = CString(Env("KARVELO_TEST_FTP_USER"));
        context.settings.ftp.password = CString(Env("KARVELO_TEST_FTP_PASSWORD"));
        context.settings.uploadPathType = 0;
        context.settings.compressionCount = count;
        context.settings.database = std::move(database);
        context.uploadDone = &m_done;
        context.showMessage = [this](const CString& text) {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(text.str());
        };
        m_remote = std::filesystem::path(m_root) / exam.GetOtherName().str();
        return ResultUploadStarterOf(context);
    }
    // Where the subject's student folders are packed from.
    static std::string StoreFolder(CExamination& exam, CCourse& course) {
        CUploadTarget target;
        target.examAlias = exam.GetOtherName();
        target.subjectAlias = course.GetOtherName();
        target.typeAlias = course.GetTypeOtherName();
        target.cutPath = exam.GetCutPath();
        return target.StoreFolder().str();
    }
    bool WaitDone() {
        for (int i = 0; i < 1500 && m_done.load() != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return m_done.load() == 1;
    }
    // What the thread said. It marks itself done before it shows its last
    // message, so this waits a while for one to come.
    std::vector<std::string> TakeMessages() {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(m_mutex);
                if (!m_messages.empty())
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::lock_guard lock(m_mutex);
        return std::exchange(m_messages, {});
    }
    // The archives put for one centre of the subject.
    std::set<std::string> Archives(const std::string& subjectFolder, const std::string& centre) const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(m_remote / subjectFolder / centre, ec))
            names.insert(e.path().filename().string());
        return names;
    }

private:
    static std::string Env(const char* name) {
        const char* v = std::getenv(name);
        return v ? v : "";
    }
    std::string m_root;
    std::filesystem::path m_remote;
    std::atomic<int> m_done{1};
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

}  // namespace runfixture
