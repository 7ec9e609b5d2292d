// Against the loopback marking platform (tools/mock-platform), started by
// tools/services/20-mock-platform.sh.
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "ui/shell/services/Base64.h"
#include "ui/shell/services/HttpClient.h"
#include "ui/shell/services/tests/PlatformReplies.h"

namespace {

// Reads the addresses of the running test services before each test. Tests that use HTTPS check
// `secure` themselves, so the others can run with only the plain address set.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        base = Env("KARVELO_TEST_PLATFORM_URL");
        secure = Env("KARVELO_TEST_PLATFORM_HTTPS_URL");
        ca = Env("KARVELO_TEST_PLATFORM_CA");
        // A fatal failure in SetUp keeps the test body from running, so no request goes out to an
        // empty address.
        ASSERT_FALSE(base.empty()) << "run through ./test.sh (tools/services/20-mock-platform.sh)";
    }
    std::string base, secure, ca;
};

// A loopback port nobody listens on.
int ClosedPort() {
    // Binding with port 0 lets the system pick a free port, and getsockname tells which one. The
    // socket never listens and is closed before returning, so a connection to that port is
    // refused.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    // The port is held in network byte order and must be converted before it goes into a URL.
    return ntohs(a.sin_port);
}

}  // namespace

TEST_F(HttpClientTest, SendsThePlatformHeadersAndUserAgent) {
    CHttpClient client;
    std::string reply = "stale";
    // The query holds "+", "/" and "=", characters that Base64 text contains, to show that the
    // client does not encode them a second time.
    ASSERT_EQ(client.ExecuteGetRequest((base + "/test/echo?userid=YWJj+/=").c_str(), reply), 0);
    const Json::Value echo = Parse(reply);
    EXPECT_EQ(echo["target"].asString(), "/test/echo?userid=YWJj+/=");  // sent as it is
    const Json::Value& h = echo["headers"];
    EXPECT_EQ(h["Accept"].asString(), "*,*/*");
    EXPECT_EQ(h["Accept-Language"].asString(), "zh-cn");
    EXPECT_EQ(h["Content-Type"].asString(), "application/x-www-form-urlencoded");
    EXPECT_EQ(h["Accept-Encoding"].asString(), "deflate");
    EXPECT_EQ(h["User-Agent"].asString(), CHttpClient::kUserAgent);
}

TEST_F(HttpClientTest, ReturnsEveryBodyWhole) {
    CHttpClient client;  // one client for several requests, as the paging loops use it
    std::string reply;
    ASSERT_EQ(client.ExecuteGetRequest((base + "/test/big?bytes=10000").c_str(), reply), 0);
    // The four closing characters take three bytes each in UTF-8, so the whole reply is 10012
    // bytes, more than two reads of 4096.
    ASSERT_EQ(reply.size(), 10000u + std::string("考試結束").size());
    for (size_t i = 0; i < 10000; ++i)
        ASSERT_EQ(reply[i], static_cast<char>('0' + i % 10)) << i;
    EXPECT_EQ(reply.substr(10000), "考試結束");

    // An HTTP error status is not a failed request: the result is 0 and the error page is the
    // reply. Callers have to judge the content themselves.
    EXPECT_EQ(client.ExecuteGetRequest((base + "/test/status?code=404").c_str(), reply), 0);
    EXPECT_EQ(reply, "<html><body>status page</body></html>");
    EXPECT_EQ(client.ExecuteGetRequest((base + "/test/empty").c_str(), reply), 0);
    EXPECT_EQ(reply, "");
    // Each read of 4096 bytes is taken as zero-terminated text.
    EXPECT_EQ(client.ExecuteGetRequest((base + "/test/raw").c_str(), reply), 0);
    EXPECT_EQ(reply, "ab");
    // A deflated reply is inflated.
    EXPECT_EQ(client.ExecuteGetRequest((base + "/test/deflate").c_str(), reply), 0);
    EXPECT_EQ(Parse(reply)["message"].asString(), "壓縮的回覆");
}

// Result 1 stands for a request that could not be made, 2 for one that ran out of time. Both must
// empty the reply, which is why it is set to "stale" beforehand.
TEST_F(HttpClientTest, FailuresAndTimeOuts) {
    CHttpClient client;
    std::string reply = "stale";
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/exam/checkuser";
    // In turn: a scheme other than HTTP, no scheme, no text at all, no host, and a port that
    // refuses the connection.
    for (const std::string& url : {std::string("ftp://127.0.0.1/x"), std::string("127.0.0.1/exam/checkuser"),
                                   std::string(""), std::string("http://"), closed}) {
        reply = "stale";
        EXPECT_EQ(client.ExecuteGetRequest(url.c_str(), reply), 1) << url;
        EXPECT_EQ(reply, "") << url;
    }
    EXPECT_EQ(client.ExecuteGetRequest(nullptr, reply), 1);

    // The server waits 4000 ms, longer than either limit, so the request ends with 2.
    client.SetTimeouts(2000, 1000);
    reply = "stale";
    EXPECT_EQ(client.ExecuteGetRequest((base + "/test/slow?ms=4000").c_str(), reply), 2);
    EXPECT_EQ(reply, "");
    // The client still works afterwards.
    EXPECT_EQ(client.ExecuteGetRequest((base + "/test/empty").c_str(), reply), 0);
}

TEST_F(HttpClientTest, HttpsChecksTheCertificateAndHostName) {
    ASSERT_FALSE(secure.empty());
    std::string reply;
    {
        CHttpClient client;
        client.SetCaFile(ca.c_str());
        ASSERT_EQ(client.ExecuteGetRequest((secure + "/test/big?bytes=10").c_str(), reply), 0);
        EXPECT_EQ(reply, "0123456789考試結束");
        // The certificate names localhost, not the address.
        const std::string byAddress = "https://127.0.0.1" + secure.substr(secure.rfind(':'));
        EXPECT_EQ(client.ExecuteGetRequest((byAddress + "/test/empty").c_str(), reply), 1);
    }
    {
        CHttpClient client;  // the system store does not know the test certificate
        client.SetCaFile("");
        EXPECT_EQ(client.ExecuteGetRequest((secure + "/test/empty").c_str(), reply), 1);
        EXPECT_EQ(reply, "");
    }
}

TEST_F(HttpClientTest, LogsInWithBase64IdentifiersAndTheRecordShowsThem) {
    CHttpClient client;
    std::string reply;
    // Encodes both identifiers, sends the login and parses the answer. It uses EXPECT because
    // ASSERT cannot be used in a function that returns a value. Each call overwrites the shared
    // reply.
    const auto checkuser = [&](const CString& user, const CString& password) {
        const std::string url = base + "/exam/checkuser?userid=" + EncodeQueryIdentifier(user).str() +
                                "&userpassword=" + EncodeQueryIdentifier(password).str();
        EXPECT_EQ(client.ExecuteGetRequest(url.c_str(), reply), 0);
        return Parse(reply);
    };
    Json::Value ok = checkuser("教師", "密碼123");
    EXPECT_EQ(ok["codeid"].asString(), "0001");
    EXPECT_EQ(ok["message"].asString(), "school_teacher");
    EXPECT_EQ(ok["schoolid"].asString(), "12");
    Json::Value refused = checkuser("教師", "wrong");
    EXPECT_EQ(refused["codeid"].asString(), "0002");
    EXPECT_EQ(refused["message"].asString(), "用户名或密码错误");

    const std::string record = Env("KARVELO_TEST_PLATFORM_RECORD_DIR");
    ASSERT_FALSE(record.empty());
    std::ifstream in(record + "/requests.jsonl");
    bool seen = false;
    // The record holds one JSON request per line. Matching on the accepted password passes over
    // the refused login, and with several matches the last one decides.
    for (std::string line; std::getline(in, line);) {
        const Json::Value r = Parse(line);
        if (r["path"].asString() == "/exam/checkuser" &&
            r["decoded"]["userpassword"].asString() == "密碼123") {
            seen = r["decoded"]["userid"].asString() == "教師" &&
                   r["headers"]["User-Agent"].asString() == CHttpClient::kUserAgent;
        }
    }
    EXPECT_TRUE(seen);
}

// Follows the order of a real session: plans for a user, papers for a plan, then students page by
// page.
TEST_F(HttpClientTest, DemoPlatformAnswersThePlanPaperAndStudentRequests) {
    CHttpClient client;
    std::string reply;
    const std::string demo = EncodeQueryIdentifier("demo").str(),
                      p1024 = EncodeQueryIdentifier("p1024").str();
    ASSERT_EQ(client.ExecuteGetRequest((base + "/exam/getprojectinfo?userid=" + demo).c_str(), reply), 0);
    EXPECT_EQ(Parse(reply)["plans"][0]["typeid"].asString(), "p1024");
    ASSERT_EQ(client.ExecuteGetRequest((base + "/exam/getpaperinfo?proid=" + p1024).c_str(), reply), 0);
    EXPECT_EQ(Parse(reply)["papers"][0]["subname"].asString(), "數學");
    // Ends in "pageid=" so that the page number can be appended. Page 0 holds eight students and
    // page 1 none, which marks the end of the list.
    const std::string students =
        base + "/exam/getstudentinfo?proid=" + p1024 + "&userid=" + demo + "&pageid=";
    ASSERT_EQ(client.ExecuteGetRequest((students + "0").c_str(), reply), 0);
    EXPECT_EQ(Parse(reply)["students"].size(), 8u);
    EXPECT_EQ(Parse(reply)["students"][0]["stuname"].asString(), "陳大文");
    ASSERT_EQ(client.ExecuteGetRequest((students + "1").c_str(), reply), 0);
    EXPECT_EQ(Parse(reply)["students"].size(), 0u);
}

namespace {
// Percent-encodes all but letters, digits, "-", "_" and ".", so that a whole address fits into one
// query value: "/test/big?bytes=10" becomes "%2Ftest%2Fbig%3Fbytes%3D10". Without it, a "?" or "&"
// of the inner address would mix with the outer query.
std::string QueryValue(const std::string& text) {
    std::string out;
    // The bytes must be unsigned: isalnum is undefined for negative values, and %02X would print a
    // sign-extended number.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            // Room for "%", two digits and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}
}  // namespace

TEST_F(HttpClientTest, RepliesAboveTheCapOrPastTheDeadlineFail) {
    CHttpClient client;
    std::string reply;
    client.SetMaxReplyBytes(100000);
    // The cap of 100000 bytes applies to the inflated text, as the deflated case shows: it is
    // small on the wire and still fails. It must hold with or without a stated length.
    const struct {
        const char* name;
        std::string path;
        int result;
    } cases[] = {
        {"within the cap", "/test/big?bytes=90000", 0},
        {"stated length above the cap", "/test/big?bytes=200000", 1},
        {"no stated length, above the cap", "/test/drip?bytes=200000&ms=0&piece=65536", 1},
        {"100 MB deflated into a few kilobytes", "/test/bomb?mb=100", 1},
    };
    for (const auto& c : cases) {
        reply = "stale";
        EXPECT_EQ(client.ExecuteGetRequest((base + c.path).c_str(), reply), c.result) << c.name;
        // The reply is empty exactly when the request fails; a part received before the cap was
        // reached is not handed out.
        EXPECT_EQ(reply.empty(), c.result != 0) << c.name;
    }
    // A byte every 300 ms never trips the receive time-out; the deadline ends it.
    client.SetDeadline(1500);
    EXPECT_EQ(client.ExecuteGetRequest((base + "/test/drip?bytes=100&ms=300").c_str(), reply), 2);
    EXPECT_EQ(reply, "");
    // The deadline is still set and its 1500 ms have passed, yet this request succeeds: the time
    // is counted afresh for each request.
    EXPECT_EQ(client.ExecuteGetRequest((base + "/test/big?bytes=10").c_str(), reply), 0);
}

TEST_F(HttpClientTest, ACancelFromAnotherThreadEndsTheRequest) {
    CHttpClient client;
    std::atomic<bool> cancel{false};
    // The client gets the address of the flag, so the flag has to outlive the requests made with
    // it.
    client.SetCancelFlag(&cancel);
    std::string reply;
    // A reply that would take 30 s: cancelled after 300 ms.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // Blocks this thread until the stopper sets the flag, so the request has to look at the flag
    // while it waits for data.
    EXPECT_EQ(client.ExecuteGetRequest((base + "/test/drip?bytes=100&ms=300").c_str(), reply),
              CHttpClient::kCancelled);
    // The thread must be joined before it is destroyed, or the program terminates. The check above
    // is an EXPECT so that this line is reached even when it fails.
    stopper.join();
    // Far below the 30 s of the full reply, yet with ample room over the 300 ms for a slow
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(reply, "");
    // Still set: nothing is sent. Cleared: the session works again.
    EXPECT_EQ(client.ExecuteGetRequest((base + "/test/big?bytes=10").c_str(), reply), CHttpClient::kCancelled);
    cancel = false;
    EXPECT_EQ(client.ExecuteGetRequest((base + "/test/big?bytes=10").c_str(), reply), CHttpClient::kOk);
}

TEST_F(HttpClientTest, FollowsAFewRedirectsWithinHttpAndHttps) {
    ASSERT_FALSE(secure.empty());
    CHttpClient client;
    // With the test certificate accepted, the redirect to the address can fail only on the host
    // name.
    client.SetCaFile(ca.c_str());
    const std::string byAddress = "https://127.0.0.1" + secure.substr(secure.rfind(':'));
    // Two hops are followed and eight are not. Each target is checked like a first address: the
    // scheme must be HTTP or HTTPS, and the certificate must fit the host.
    const struct {
        const char* name;
        std::string path;
        int result;
    } cases[] = {
        {"moved path", "/test/redirect?n=2&to=" + QueryValue("/test/big?bytes=10"), 0},
        {"http to https", "/test/redirect?to=" + QueryValue(secure + "/test/big?bytes=10"), 0},
        {"https with a wrong host name", "/test/redirect?to=" + QueryValue(byAddress + "/test/big?bytes=10"),
         1},
        {"too many hops", "/test/redirect?n=8&to=" + QueryValue("/test/big?bytes=10"), 1},
        {"another scheme", "/test/redirect?to=" + QueryValue("ftp://127.0.0.1/x"), 1},
        {"a file", "/test/redirect?to=" + QueryValue("file:///etc/passwd"), 1},
    };
    // One client serves all cases, so a refused redirect must not spoil the next request.
    for (const auto& c : cases) {
        std::string reply = "stale";
        EXPECT_EQ(client.ExecuteGetRequest((base + c.path).c_str(), reply), c.result) << c.name;
        EXPECT_EQ(reply, c.result == 0 ? "0123456789考試結束" : "") << c.name;
    }
}
