// The system's HTTP client against the loopback servers of
// tests/http_test_server.py, which runs this program and names the servers in
// its environment.

#include "platform/http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace quarnel {
namespace {

// A null pointer must not reach std::string; an unset variable and an empty one look the same to
// the tests.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

// Keeps what the client hands over, and fails its writes when told to.
class KeptBody : public HttpBody {
public:
    Status write(std::string_view bytes) override {
        if (!refusal.empty()) return Status::failure(refusal);
        bytes_.append(bytes);
        return Status::success();
    }
    void progress(std::uint64_t received, std::optional<std::uint64_t> total) override {
        last_progress = received;
        last_total = total;
        ++progress_calls;
    }

    std::string bytes_;
    std::string refusal;
    std::uint64_t last_progress = 0;
    std::optional<std::uint64_t> last_total;
    int progress_calls = 0;
};

// GoogleTest builds a new fixture for each test, so body_ starts empty and client_ is fresh;
// within one test, all calls of the fixture's get() add to the same body_.
class HttpClientTest : public testing::Test {
protected:
    void SetUp() override {
        plain_ = environment("QUARNEL_TEST_HTTP");
        secure_ = environment("QUARNEL_TEST_HTTPS");
        ca_file_ = environment("QUARNEL_TEST_CA_FILE");
        // Skipping in SetUp() keeps the test body from running, so a plain run without the servers
        // reports skips, not failures.
        if (plain_.empty()) GTEST_SKIP() << "run by tests/http_test_server.py, which starts the servers";
    }

    HttpRequest request(const std::string& path, const std::string& base = {}) const {
        HttpRequest made;
        // Without a base the plain server is asked; request("/file", secure_) asks the HTTPS one.
        made.url = (base.empty() ? plain_ : base) + path;
        made.user_agent = "quarnel-fetch/test";
        made.timeout_seconds = 2;
        return made;
    }

    Result<HttpResponse> get(const HttpRequest& made) { return client_->get(made, body_); }

    std::string plain_, secure_, ca_file_;
    std::unique_ptr<HttpClient> client_ = system_http_client();
    KeptBody body_;
};

// Must equal what the server sends for /file byte for byte: 64 lines of 42 bytes, 2688 in all.
const std::string kBody = [] {
    std::string body;
    for (int i = 0; i < 64; ++i) body += "2|test|20261224|3|19830705|20261224|+0000\n";
    return body;
}();

TEST_F(HttpClientTest, AnOkResponseHandsOverItsBodyValidatorsAndLength) {
    Result<HttpResponse> got = get(request("/file"));
    ASSERT_TRUE(got.ok()) << got.status().reason();
    EXPECT_EQ(got.value().status, 200);
    EXPECT_EQ(got.value().etag, "\"v1\"");
    EXPECT_EQ(got.value().last_modified, "Thu, 24 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(got.value().final_url, plain_ + "/file");
    EXPECT_EQ(got.value().content_length, kBody.size());
    EXPECT_EQ(got.value().body_bytes, kBody.size());
    EXPECT_EQ(body_.bytes_, kBody);
}

TEST_F(HttpClientTest, EitherValidatorMakesTheRequestConditional) {
    HttpRequest by_tag = request("/file");
    by_tag.if_none_match = "\"v1\"";
    HttpRequest by_date = request("/file");
    by_date.if_modified_since = "Thu, 24 Dec 2026 10:00:00 GMT";
    // Both requests write to the same body_, so the check after the loop covers the two of them.
    for (const HttpRequest& conditional : {by_tag, by_date}) {
        Result<HttpResponse> got = get(conditional);
        ASSERT_TRUE(got.ok()) << got.status().reason();
        EXPECT_EQ(got.value().status, 304);
        EXPECT_EQ(got.value().etag, "\"v1\"");
        EXPECT_EQ(got.value().body_bytes, 0u);
    }
    EXPECT_EQ(body_.bytes_, "");
}

TEST_F(HttpClientTest, TheUserAgentIsSent) {
    Result<HttpResponse> got = get(request("/agent"));
    ASSERT_TRUE(got.ok()) << got.status().reason();
    EXPECT_EQ(body_.bytes_, "quarnel-fetch/test");
}

// on_body() drops the page of a 404, so the count stays 0 and the body empty although get()
// succeeds.
TEST_F(HttpClientTest, AnErrorStatusIsAResponseWhoseBodyGoesNowhere) {
    Result<HttpResponse> got = get(request("/missing"));
    ASSERT_TRUE(got.ok()) << got.status().reason();
    EXPECT_EQ(got.value().status, 404);
    EXPECT_EQ(got.value().body_bytes, 0u);
    EXPECT_EQ(body_.bytes_, "");
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToTheLimit) {
    // Within the default limit of five. That body_ equals one kBody shows that no redirect's own
    // body was kept.
    Result<HttpResponse> followed = get(request("/redirect/4"));
    ASSERT_TRUE(followed.ok()) << followed.status().reason();
    EXPECT_EQ(followed.value().status, 200);
    EXPECT_EQ(followed.value().final_url, plain_ + "/file");
    EXPECT_EQ(body_.bytes_, kBody);

    HttpRequest strict = request("/redirect/2");
    strict.max_redirects = 1;
    Result<HttpResponse> too_many = get(strict);
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.status().reason(), "more than 1 redirects");
    Result<HttpResponse> loop = get(request("/loop"));
    ASSERT_FALSE(loop.ok());
    EXPECT_EQ(loop.status().reason(), "more than 5 redirects");
}

// A redirect to a scheme other than http or https must fail with nothing handed over. The reason
// is not compared, as its wording comes from the library.
TEST_F(HttpClientTest, ARedirectLeavesHttpOnlyForHttps) {
    Result<HttpResponse> got = get(request("/to-file-scheme"));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(body_.bytes_, "");
}

// With libcurl either its own partial-file error or the count check in get() may find this;
// cut_short() gives both the same text.
TEST_F(HttpClientTest, ABodyCutShortOfItsLengthIsAnError) {
    Result<HttpResponse> got = get(request("/cut"));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.status().reason(), "the body ended after 100 of 1000 bytes");
}

// With no length there is nothing to compare the count with, so the end of the connection counts
// as the end of the body.
TEST_F(HttpClientTest, ABodyWithoutALengthEndsWithItsConnection) {
    Result<HttpResponse> got = get(request("/unsized"));
    ASSERT_TRUE(got.ok()) << got.status().reason();
    EXPECT_EQ(got.value().content_length, std::nullopt);
    EXPECT_EQ(body_.bytes_, kBody);
}

TEST_F(HttpClientTest, ATransferThatStallsTimesOut) {
    HttpRequest stalling = request("/stall");
    stalling.timeout_seconds = 1;
    Result<HttpResponse> got = get(stalling);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.status().reason(), "timed out after 1 s without data");
}

// The reason must be the body's own, not libcurl's text for a write error; on_body() keeps it in
// write_failure for failure().
TEST_F(HttpClientTest, AFailedBodyWriteStopsTheTransferWithItsReason) {
    body_.refusal = "No space left on device";
    Result<HttpResponse> got = get(request("/big"));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.status().reason(), "No space left on device");
}

TEST_F(HttpClientTest, ProgressCountsTheBodyAgainstItsLength) {
    Result<HttpResponse> got = get(request("/big"));
    ASSERT_TRUE(got.ok()) << got.status().reason();
    EXPECT_EQ(got.value().body_bytes, 1048576u);
    EXPECT_GT(body_.progress_calls, 0);
    // The last progress call may come before the last bytes, so only an upper bound holds; the
    // total must still be the full length.
    EXPECT_LE(body_.last_progress, 1048576u);
    EXPECT_EQ(body_.last_total, 1048576u);
}

TEST_F(HttpClientTest, NoServerOnThePortIsAnError) {
    // Nothing listens on the loopback's port 1.
    Result<HttpResponse> got = get(request("/file", "http://127.0.0.1:1"));
    ASSERT_FALSE(got.ok());
    // The wording depends on the system, so only its presence is checked.
    EXPECT_NE(got.status().reason(), "");
}

TEST_F(HttpClientTest, HttpsTrustsAGivenCertificateAndRefusesItOtherwise) {
    HttpRequest unknown = request("/file", secure_);
    // Must come first and leave body_ empty, so that the final check sees the body of the trusted
    // request alone.
    Result<HttpResponse> refused = get(unknown);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.status().reason().find("certificate"), std::string::npos) << refused.status().reason();
    EXPECT_EQ(body_.bytes_, "");

    HttpRequest trusted = request("/file", secure_);
    trusted.ca_file = ca_file_;
    Result<HttpResponse> got = get(trusted);
    ASSERT_TRUE(got.ok()) << got.status().reason();
    EXPECT_EQ(got.value().status, 200);
    EXPECT_EQ(body_.bytes_, kBody);
}

// Giving a file is not enough: the server's certificate must still be refused when the file has
// nothing to do with it.
TEST_F(HttpClientTest, ACertificateFileThatSignedNothingHereTrustsNothingMore) {
    HttpRequest unrelated = request("/file", secure_);
    unrelated.ca_file = environment("QUARNEL_TEST_OTHER_CA_FILE");
    Result<HttpResponse> got = get(unrelated);
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.status().reason().find("certificate"), std::string::npos) << got.status().reason();
    EXPECT_EQ(body_.bytes_, "");
}

// The read fails before a handle is made, so no request goes out and the reason names the file.
TEST_F(HttpClientTest, AMissingCertificateFileIsAnError) {
    HttpRequest trusted = request("/file", secure_);
    trusted.ca_file = ca_file_ + ".missing";
    Result<HttpResponse> got = get(trusted);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.status().reason(), "cannot read the certificate file " + trusted.ca_file);
}

TEST_F(HttpClientTest, SeveralThreadsMayGetAtOnce) {
    // Each transfer has a handle of its own; none sees another's body.
    std::vector<KeptBody> bodies(4);
    std::vector<Result<HttpResponse>> results(4, Result<HttpResponse>(Status::failure("not run")));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // `i` is copied because the loop goes on changing it. Each thread writes only its own
        // element of vectors that keep their size, so no lock is needed. Threads 0 and 2 fetch
        // 1048576 bytes, 1 and 3 fetch 2688.
        threads.emplace_back([&, i] { results[i] = client_->get(request(i % 2 ? "/file" : "/big"), bodies[i]); });
    }
    // All must end before the results are read.
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        ASSERT_TRUE(results[i].ok()) << results[i].status().reason();
        EXPECT_EQ(bodies[i].bytes_.size(), i % 2 ? kBody.size() : 1048576u);
    }
}

}  // namespace
}  // namespace quarnel
