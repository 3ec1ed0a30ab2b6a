/*
 * Runs the fetcher, its command line, its sources parser and its state file against a server and a
 * platform held in memory, so no network or disk is touched. The fake server logs each request,
 * then answers with a planned fault if one is queued for the URL, else with the stored file, a 304
 * or a 404. Tests prepare files and faults first, run once or more, then compare console text,
 * directory contents and the request log. What a run leaves on the fake platform stays for the
 * next one in the same test, which is how second runs are examined.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "fetch/fetch_command.h"
#include "fetch/fetch_run.h"
#include "fetch/fetch_state.h"
#include "fetch/sources.h"

namespace quarnel::fetch {
namespace {

using testing::FakePlatform;

// A registry file that quarnel reads: two blocks.
const std::string kRegistry =
    "2|arin|20261224|2|19700101|20261224|-0500\n"
    "arin|*|ipv4|*|2|summary\n"
    "arin|US|ipv4|3.0.0.0|256|19880101|allocated\n"
    "arin|CA|ipv4|4.0.0.0|512|19900101|assigned\n";
// One record more than kRegistry, with the counts in the header and the summary raised from 2 to 3
// to match.
const std::string kNewRegistry =
    "2|arin|20261225|3|19700101|20261225|-0500\n"
    "arin|*|ipv4|*|3|summary\n"
    "arin|US|ipv4|3.0.0.0|256|19880101|allocated\n"
    "arin|CA|ipv4|4.0.0.0|512|19900101|assigned\n"
    "arin|US|ipv4|5.0.0.0|256|20261224|allocated\n";

// What the fake server answers once for a path, before it serves the file.
struct Fault {
    // The tests fill these fields by position, so their order matters: {404} is a status, {0,
    // "timed out"} a failed transfer, {200, "", "text"} a body.
    int status = 0;       // an HTTP status in place of the file (0: the file)
    std::string failure;  // a transfer that fails with this reason
    std::string body;     // with status 200: this body in place of the file's
    bool no_length = false;
};

// A server in memory: files with their validators, faults planned per URL,
// and a log of the requests.
class FakeHttpClient final : public HttpClient {
public:
    struct Served {
        std::string body;
        std::string etag, last_modified;
    };
    // Keyed by full URL; a URL that is not here answers 404.
    std::map<std::string, Served> files;
    // One fault is used up by each request for its URL, from the front. When the queue is empty,
    // requests reach the stored file.
    std::map<std::string, std::deque<Fault>> faults;
    // In the order received, including requests that end in a fault or a 404.
    std::vector<HttpRequest> requests;

    // Replaces whatever the URL held, validators included: leaving them out serves the file
    // without any.
    void serve(const std::string& url, const std::string& body, const std::string& etag = {},
               const std::string& last_modified = {}) {
        files[url] = Served{body, etag, last_modified};
    }
    // The file and its checksum file, the checksum in the registries' layout.
    void serve_checked(const std::string& url, const std::string& body, const std::string& etag = {}) {
        // The date goes with the ETag: without an ETag the file has no validators at all, and a
        // run can only go by the checksum.
        serve(url, body, etag, etag.empty() ? "" : "Thu, 24 Dec 2026 23:00:00 GMT");
        serve(url + ".md5", "MD5 (" + file_name_of(url) + ") = " + FakePlatform::md5_of(body) + "\n");
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const HttpRequest& request : requests) out.push_back(request.url);
        return out;
    }

    // Logs the request before anything can fail, then tries the planned faults, then the stored
    // files. A stored file is sent whole unless the request's validators match it.
    Result<HttpResponse> get(const HttpRequest& request, HttpBody& body) override {
        requests.push_back(request);
        HttpResponse response;
        response.final_url = request.url;
        auto planned = faults.find(request.url);
        if (planned != faults.end() && !planned->second.empty()) {
            // Copied, because pop_front destroys the element in the queue.
            Fault fault = planned->second.front();
            planned->second.pop_front();
            // A broken transfer is a failed Status with no response, unlike an HTTP error, which
            // is a good Result carrying its status.
            if (!fault.failure.empty()) return Status::failure(fault.failure);
            if (fault.status != 0 && fault.status != 200) {
                response.status = fault.status;
                return response;
            }
            response.status = 200;
            if (!fault.no_length) response.content_length = fault.body.size();
            // A planned body goes out with no ETag or Last-Modified and without a progress call.
            Status written = body.write(fault.body);
            if (!written.ok()) return written;
            response.body_bytes = fault.body.size();
            return response;
        }
        auto file = files.find(request.url);
        if (file == files.end()) {
            response.status = 404;
            return response;
        }
        const Served& served = file->second;
        // Set before the comparison, so a 304 carries the validators too.
        response.etag = served.etag;
        response.last_modified = served.last_modified;
        // As in HTTP, If-None-Match outranks If-Modified-Since: when an ETag is sent and differs,
        // the file is sent even if the dates are equal.
        if ((!request.if_none_match.empty() && request.if_none_match == served.etag) ||
            (request.if_none_match.empty() && !request.if_modified_since.empty() &&
             request.if_modified_since == served.last_modified)) {
            response.status = 304;
            return response;
        }
        response.status = 200;
        response.content_length = served.body.size();
        Status written = body.write(served.body);
        if (!written.ok()) return written;
        // One call, after the whole body is written, so a transfer reports progress just once, as
        // complete.
        body.progress(served.body.size(), served.body.size());
        response.body_bytes = served.body.size();
        return response;
    }
};

const std::string kArinUrl = "https://stats.example.net/arin/delegated-arin-extended-latest";
// On the same host as the mirror in the fallback test, which relies on that to check the order of
// requests to one server.
const std::string kRipeUrl = "https://mirror.example.org/ripencc/delegated-ripencc-extended-latest";
const std::string kArin = "delegated-arin-extended-latest";
const std::string kRipe = "delegated-ripencc-extended-latest";

// Two sources, each with one place and a checksum file beside it, and an empty directory to fetch
// into. A test adds to the server what it wants found; the rest answers 404.
class FetchTest : public ::testing::Test {
protected:
    FetchTest() {
        platform.add_directory("data");
        options.directory = "data";
        options.sources = {Source{kArin, {Place{kArinUrl, kArinUrl + ".md5"}}},
                           Source{kRipe, {Place{kRipeUrl, kRipeUrl + ".md5"}}}};
        options.user_agent = "quarnel-fetch/test";
        // Two further tries, so three in all: a fault must be queued three times to outlast them.
        options.retries = 2;
    }
    // Clears the console, the errors and the request log, so that expectations see the latest run
    // alone. The directory, the queued faults and the recorded pauses are kept.
    int fetch() {
        platform.console.clear();
        platform.errors.clear();
        client.requests.clear();
        return fetch_all(platform, client, options);
    }
    std::string file(const std::string& name) const { return platform.contents("data/" + name); }

    FakePlatform platform;
    FakeHttpClient client;
    FetchOptions options;
};

// The first run fills the directory and the state; the second may send only the conditional
// requests that the state allows; the third meets a changed file.
TEST_F(FetchTest, FirstFetchDownloadsAndTheSecondAsksOnlyWhetherTheFilesChanged) {
    client.serve_checked(kArinUrl, kRegistry, "\"a1\"");
    client.serve_checked(kRipeUrl, kRegistry, "\"r1\"");
    EXPECT_EQ(fetch(), kAllFetched);
    EXPECT_EQ(platform.console, " + " + kArin + "   Downloaded 153 bytes (checksum good)\n" + " + " + kRipe +
                                    "   Downloaded 153 bytes (checksum good)\n2 updated, 0 unchanged, 0 failed\n");
    EXPECT_EQ(file(kArin), kRegistry);
    // The checksum file is stored beside the file, byte for byte as served.
    EXPECT_EQ(file(kArin + ".md5"), client.files[kArinUrl + ".md5"].body);
    EXPECT_EQ(parse_state(file(std::string(kStateFile)))[kArin],
              (Validators{kArinUrl, "\"a1\"", "Thu, 24 Dec 2026 23:00:00 GMT", FakePlatform::md5_of(kRegistry)}));

    EXPECT_EQ(fetch(), kAllFetched);
    EXPECT_EQ(platform.console,
              " + " + kArin + "   Unchanged\n + " + kRipe + "   Unchanged\n" + "0 updated, 2 unchanged, 0 failed\n");
    // Two conditional requests, and no checksum file fetched.
    ASSERT_EQ(client.urls(), (std::vector<std::string>{kArinUrl, kRipeUrl}));
    // Both validators are sent, though the server here decides by the ETag alone.
    EXPECT_EQ(client.requests[0].if_none_match, "\"a1\"");
    EXPECT_EQ(client.requests[0].if_modified_since, "Thu, 24 Dec 2026 23:00:00 GMT");
    EXPECT_EQ(client.requests[0].user_agent, "quarnel-fetch/test");

    // The server publishes a new file: it replaces the old one.
    client.serve_checked(kArinUrl, kNewRegistry, "\"a2\"");
    // The new file has the same Last-Modified as the old one and differs in its ETag. A request
    // with the date alone would get a 304 and keep the old file.
    EXPECT_EQ(fetch(), kAllFetched);
    EXPECT_EQ(file(kArin), kNewRegistry);
    EXPECT_EQ(parse_state(file(std::string(kStateFile)))[kArin].etag, "\"a2\"");
}

TEST_F(FetchTest, ValidatorsCountOnlyForTheFileTheyCameWith) {
    client.serve_checked(kArinUrl, kRegistry, "\"a1\"");
    client.serve_checked(kRipeUrl, kRegistry, "\"r1\"");
    ASSERT_EQ(fetch(), kAllFetched);
    // Another file took the old one's place (a run killed between the
    // rename and the state, or a hand): asking with the validators could
    // keep it; the checksum decides instead.
    platform.add_file("data/" + kArin, kNewRegistry);
    EXPECT_EQ(fetch(), kAllFetched);
    // The file's MD5 is no longer the digest in the state, so the run starts from the checksum
    // file. That digest does not match the file either, so an unconditional download follows. With
    // "a1" sent, the server would have answered 304 and left the wrong file.
    EXPECT_EQ(client.requests[0].url, kArinUrl + ".md5");
    EXPECT_EQ(client.requests[1].url, kArinUrl);
    EXPECT_EQ(client.requests[1].if_none_match, "");
    EXPECT_EQ(file(kArin), kRegistry);
}

// No ETag means no Last-Modified here either, so the second run compares the served digest with
// the file in the directory and downloads only on a difference.
TEST_F(FetchTest, WithoutValidatorsTheChecksumDecidesWhetherToDownload) {
    client.serve_checked(kArinUrl, kRegistry);
    client.serve_checked(kRipeUrl, kRegistry);
    EXPECT_EQ(fetch(), kAllFetched);
    EXPECT_EQ(fetch(), kAllFetched);
    EXPECT_EQ(client.urls(), (std::vector<std::string>{kArinUrl + ".md5", kRipeUrl + ".md5"}));
    EXPECT_EQ(platform.console,
              " + " + kArin + "   Unchanged\n + " + kRipe + "   Unchanged\n" + "0 updated, 2 unchanged, 0 failed\n");

    client.serve_checked(kRipeUrl, kNewRegistry);
    EXPECT_EQ(fetch(), kAllFetched);
    // Only the changed source goes on from its checksum file to the file itself.
    EXPECT_EQ(client.urls(), (std::vector<std::string>{kArinUrl + ".md5", kRipeUrl + ".md5", kRipeUrl}));
    EXPECT_EQ(file(kRipe), kNewRegistry);
}

// In each case a good old file is in place and a newer one is served behind the fault. The fault
// must cost this source its update and nothing else.
TEST_F(FetchTest, EachFaultKeepsTheOldFileAndSaysWhy) {
    struct Case {
        const char* what;
        std::string url;  // where the fault is met
        // One for each try. Failures that may pass need three, since with fewer a later try would
        // reach the good file and the run would succeed. A 404 needs one, because it is not tried
        // again.
        std::vector<Fault> faults;
        // As on the console, ending with the URL in brackets. After several tries it is the last
        // failure that is told: 500, 500, 503 gives 503.
        std::string reason;
    };
    const std::string kCut = kRegistry.substr(0, kRegistry.find('\n') + 1);  // cut at the end of the header
    const std::vector<Case> cases = {
        {"not found", kArinUrl, {{404}}, "HTTP status 404 (" + kArinUrl + ")"},
        {"server error each time", kArinUrl, {{500}, {500}, {503}}, "HTTP status 503 (" + kArinUrl + ")"},
        {"time-out",
         kArinUrl,
         {{0, "timed out after 60 s without data"},
          {0, "timed out after 60 s without data"},
          {0, "timed out after 60 s without data"}},
         "timed out after 60 s without data (" + kArinUrl + ")"},
        {"cut body",
         kArinUrl,
         {{0, "the body ended after 9 of 153 bytes"},
          {0, "the body ended after 9 of 153 bytes"},
          {0, "the body ended after 9 of 153 bytes"}},
         "the body ended after 9 of 153 bytes (" + kArinUrl + ")"},
        {"checksum file missing", kArinUrl + ".md5", {{404}}, "checksum file: HTTP status 404 (" + kArinUrl + ".md5)"},
        {"checksum file without a digest",
         kArinUrl + ".md5",
         {{200, "", "<html>no</html>"}},
         "checksum file: no MD5 digest in it (" + kArinUrl + ".md5)"},
        {"wrong checksum",
         kArinUrl + ".md5",
         {{200, "", "MD5 (x) = 0123456789abcdef0123456789abcdef\n"},
          {200, "", "MD5 (x) = 0123456789abcdef0123456789abcdef\n"},
          {200, "", "MD5 (x) = 0123456789abcdef0123456789abcdef\n"}},
         "checksum mismatch: the file's MD5 is " + FakePlatform::md5_of(kNewRegistry) +
             ", its checksum file says 0123456789abcdef0123456789abcdef (" + kArinUrl + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new platform and server for each case, so no file, state or leftover fault carries
        // over. separate_errors has to be set again afterwards.
        platform = FakePlatform();
        platform.add_directory("data");
        platform.add_file("data/" + kArin, kRegistry);
        client = FakeHttpClient();
        client.serve_checked(kArinUrl, kNewRegistry);
        client.serve_checked(kRipeUrl, kRegistry);
        for (const Fault& fault : c.faults) client.faults[c.url].push_back(fault);
        platform.separate_errors = true;
        EXPECT_EQ(fetch(), kSomeFailed);
        // The second source is still fetched after the first has failed, while the exit status
        // reports the failure.
        EXPECT_EQ(platform.console, " + " + kArin + "   Error: " + c.reason + "\n + " + kRipe +
                                        "   Downloaded 153 bytes (checksum good)\n1 updated, 0 unchanged, 1 failed\n");
        const std::string bare = c.reason.substr(0, c.reason.rfind(" ("));
        EXPECT_EQ(platform.errors, "quarnel-fetch: " + kArin + ": " + bare + "\n");
        EXPECT_EQ(file(kArin), kRegistry);
        EXPECT_EQ(file(kRipe), kRegistry);
        // A failed download leaves no unfinished replacement beside the old file.
        EXPECT_FALSE(platform.exists(FakePlatform::replacement_path("data/" + kArin)));
    }
}

// The checksum matches the body in these cases, so the refusal can come only from the check of the
// content.
TEST_F(FetchTest, AFileQuarnelWouldRefuseIsNotPutInPlace) {
    struct Case {
        const char* what;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"an HTML error page", "<html><body>Service unavailable</body></html>\n"},
        {"the header alone", kRegistry.substr(0, kRegistry.find('\n') + 1)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform = FakePlatform();
        platform.add_directory("data");
        platform.add_file("data/" + kArin, kRegistry);
        client = FakeHttpClient();
        client.serve(kArinUrl, c.body);
        // The digest first and the name after it, a second layout that the checksum reader has to
        // accept.
        client.serve(kArinUrl + ".md5", FakePlatform::md5_of(c.body) + "  x\n");
        options.sources.resize(1);
        EXPECT_EQ(fetch(), kSomeFailed);
        // Only the start of the message is compared; the reason after it differs from case to
        // case.
        EXPECT_NE(platform.console.find(" + " + kArin + "   Error: quarnel would not read it: "), std::string::npos)
            << platform.console;
        EXPECT_EQ(file(kArin), kRegistry);
        // The checksum file is held back together with the file it belongs to.
        EXPECT_FALSE(platform.exists("data/" + kArin + ".md5"));
    }
}

TEST_F(FetchTest, ServerErrorsAreTriedAgainAfterGrowingPauses) {
    client.serve_checked(kArinUrl, kRegistry);
    client.serve_checked(kRipeUrl, kRegistry);
    // Two different passing failures use up both further tries; the third request gets the file.
    client.faults[kArinUrl] = {{500}, {0, "timed out after 60 s without data"}};
    EXPECT_EQ(fetch(), kAllFetched);
    EXPECT_EQ(file(kArin), kRegistry);
    EXPECT_EQ(platform.pauses, (std::vector<std::int64_t>{1'000'000'000, 2'000'000'000}));
    // Doubling from 1 s gives 4 s at the third further try. The seventh would be 64 s, so from
    // there on the limit of 60 s holds.
    EXPECT_EQ(retry_pause_nanoseconds(3), 4'000'000'000);
    EXPECT_EQ(retry_pause_nanoseconds(20), 60'000'000'000);

    // A status that another try would not change is not tried again.
    platform.pauses.clear();
    client.faults[kArinUrl] = {{404}};
    // With the right file in place the checksum would match, the source would count as unchanged
    // and the 404 would never be met.
    platform.add_file("data/" + kArin, kNewRegistry);
    EXPECT_EQ(fetch(), kSomeFailed);
    EXPECT_TRUE(platform.pauses.empty());
}

// The first source's own place serves nothing, so it fails at the checksum file and the mirror has
// to supply both files.
TEST_F(FetchTest, AFallbackIsTriedWhenTheSourcesOwnPlaceFails) {
    const std::string mirror = "https://mirror.example.org/arin/delegated-arin-extended-latest";
    options.sources[0].places.push_back(Place{mirror, mirror + ".md5"});
    client.serve_checked(mirror, kRegistry, "\"m1\"");
    client.serve_checked(kRipeUrl, kRegistry);
    EXPECT_EQ(fetch(), kAllFetched);
    EXPECT_EQ(file(kArin), kRegistry);
    // The state names the place that delivered the file, since the ETag is that server's.
    EXPECT_EQ(parse_state(file(std::string(kStateFile)))[kArin].url, mirror);
    // The fallback waits until the mirror's own sources are done: one
    // request at a time to each server.
    EXPECT_EQ(client.urls(),
              (std::vector<std::string>{kArinUrl + ".md5", kRipeUrl + ".md5", kRipeUrl, mirror + ".md5", mirror}));

    // When every place fails, the line names the failure at the source's own.
    client.files.erase(mirror);
    // The mirror's checksum file is still served and would match the old file, making the source
    // unchanged. Without the file and the state, the mirror has to deliver, and fails.
    platform.files.erase("data/" + kArin);
    platform.files.erase("data/" + std::string(kStateFile));
    EXPECT_EQ(fetch(), kSomeFailed);
    EXPECT_NE(platform.console.find("Error: checksum file: HTTP status 404 (" + kArinUrl + ".md5)"), std::string::npos);
}

// With no waiting time the run gives up at once, before any request; with one it keeps trying for
// the lock and then says how long it waited.
TEST_F(FetchTest, ADirectoryThatAnotherRunHoldsIsWaitedForOrRefused) {
    client.serve_checked(kArinUrl, kRegistry);
    platform.claim_taken = true;
    platform.separate_errors = true;
    EXPECT_EQ(fetch(), kSomeFailed);
    EXPECT_EQ(platform.console,
              "Error: the directory data is locked: another quarnel run is writing in this directory "
              "(--wait SECONDS waits for it)\n");
    EXPECT_TRUE(client.requests.empty());

    options.wait_seconds = 2;
    EXPECT_EQ(fetch(), kSomeFailed);
    EXPECT_NE(platform.console.find("(waited 2 s)"), std::string::npos);
    // Pauses are not cleared between runs, so this is the total of both. Twenty in a wait of 2 s
    // come to a tenth of a second each.
    EXPECT_EQ(platform.pauses.size(), 20u);
}

// The first source succeeds and leaves no line, and the closing counts are missing too. The second
// is not served and shows its error.
TEST_F(FetchTest, QuietPrintsOnlyErrors) {
    client.serve_checked(kArinUrl, kRegistry);
    options.quiet = true;
    EXPECT_EQ(fetch(), kSomeFailed);
    EXPECT_EQ(platform.console, " + " + kRipe + "   Error: checksum file: HTTP status 404 (" + kRipeUrl + ".md5)\n");
}

TEST_F(FetchTest, TheProgressLineIsDrawnOnATerminalOnlyAndTakenAwayBeforeTheLines) {
    client.serve_checked(kArinUrl, kRegistry);
    client.serve_checked(kRipeUrl, kRegistry);
    platform.terminal = true;
    // Each reading of the clock moves it on by half a second, so a transfer takes measurable time
    // without the test sleeping.
    platform.on_monotonic = [&] { platform.nanoseconds += 500'000'000; };
    EXPECT_EQ(fetch(), kAllFetched);
    // 153 bytes in half a second.
    const std::string line = "   " + kArin + "  153 of 153 bytes  0.0 MB/s";
    // The extra character is the carriage return that starts the line. 153 bytes in 0.5 s are 306
    // bytes a second, which rounds to 0.0 MB/s.
    ASSERT_EQ(platform.console.substr(0, line.size() + 1), "\r" + line);
    // The second transfer's line in its place, then blanks over it before the lines.
    const std::string second = "   " + kRipe + "  153 of 153 bytes  0.0 MB/s";
    // This line is three characters longer than the first, so it covers it completely.
    EXPECT_EQ(platform.console.substr(line.size() + 1, second.size() + 1), "\r" + second);
    EXPECT_NE(platform.console.find(second + "\r" + std::string(second.size(), ' ') + "\r + " + kArin),
              std::string::npos)
        << platform.console;
}

// A line holds the URL, then optionally the checksum's URL or "-" for none, then fallbacks. Month
// patterns are filled in from the month passed in, here March 2026.
TEST(Sources, ASourcesFileNamesEachFileItsChecksumAndItsFallbacks) {
    Result<std::vector<Source>> parsed = parse_sources(
        "# monthly and daily files\n"
        "https://a.example/stats/file-%Y%m.csv  -  https://b.example/file-%Y%m.csv\n"
        "\n"
        "  https://a.example/delegated-x-latest   # the checksum beside it\n"
        "https://a.example/y.gz https://a.example/sums/y.md5 http://c.example/y.gz\n",
        CalendarMonth{2026, 3});
    ASSERT_TRUE(parsed.ok()) << parsed.status().reason();
    const std::vector<Source>& sources = parsed.value();
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].name, "file-202603.csv");
    ASSERT_EQ(sources[0].places.size(), 2u);
    EXPECT_EQ(sources[0].places[1].url, "https://b.example/file-202603.csv");
    EXPECT_EQ(sources[0].places[0].checksum_url, "");
    // The "-" holds for the fallbacks of the line as well.
    EXPECT_EQ(sources[0].places[1].checksum_url, "");
    EXPECT_EQ(sources[1].name, "delegated-x-latest");
    EXPECT_EQ(sources[1].places[0].checksum_url, "https://a.example/delegated-x-latest.md5");
    EXPECT_EQ(sources[2].places[0].checksum_url, "https://a.example/sums/y.md5");
    // A checksum URL given on the line belongs to the first place only; a fallback looks for its
    // own, at its URL with ".md5" added.
    EXPECT_EQ(sources[2].places[1].checksum_url, "http://c.example/y.gz.md5");

    struct Bad {
        const char* text;
        const char* reason;
    };
    // Blank lines count towards the line numbers. The last case has two hosts but one file name,
    // and both downloads would land in the same file.
    for (const Bad& bad : std::vector<Bad>{
             {"# nothing\n\n", "names no source"},
             {"ftp://a.example/x\n", "line 1: not an http:// or https:// URL: ftp://a.example/x"},
             {"\nhttps://a.example/dir/\n", "line 2: the URL names no file: https://a.example/dir/"},
             {"https://a.example/x\nhttps://b.example/x\n", "line 2: x is fetched by line 1 already"},
         }) {
        Result<std::vector<Source>> refused = parse_sources(bad.text, CalendarMonth{2026, 3});
        ASSERT_FALSE(refused.ok()) << bad.text;
        EXPECT_EQ(refused.status().reason(), bad.reason);
    }
}

// Each registry's own server comes first and the other registries' servers follow as fallbacks, so
// the order of the places is part of what is checked.
TEST(Sources, TheDefaultsAreTheFiveRegistriesWithEachOthersMirrors) {
    std::vector<Source> sources = default_sources();
    ASSERT_EQ(sources.size(), 5u);
    EXPECT_EQ(sources[2].name, "delegated-arin-extended-latest");
    ASSERT_EQ(sources[2].places.size(), 5u);
    EXPECT_EQ(sources[2].places[0].url, "https://ftp.arin.net/pub/stats/arin/delegated-arin-extended-latest");
    EXPECT_EQ(sources[2].places[0].checksum_url,
              "https://ftp.arin.net/pub/stats/arin/delegated-arin-extended-latest.md5");
    EXPECT_EQ(sources[2].places[4].url, "https://ftp.ripe.net/pub/stats/arin/delegated-arin-extended-latest");
    EXPECT_EQ(sources[1].places[0].url, "https://ftp.apnic.net/stats/apnic/delegated-apnic-extended-latest");
    // host_of keeps the scheme in front of the host name.
    EXPECT_EQ(host_of(sources[4].places[0].url), "https://ftp.ripe.net");
    // Mirrors lay out their directories differently: here the directory is "ripe-ncc", while the
    // file name has "ripencc".
    EXPECT_EQ(sources[4].places[2].url, "https://ftp.apnic.net/stats/ripe-ncc/delegated-ripencc-extended-latest");
}

TEST(Sources, TheUtcMonthOfAMoment) {
    EXPECT_EQ(utc_month(0).year, 1970);
    EXPECT_EQ(utc_month(1'798'761'599).month, 12);  // 2026-12-31 23:59:59
    // One second after the moment above, both the year and the month turn over.
    EXPECT_EQ(utc_month(1'798'761'600).year, 2027);
    EXPECT_EQ(utc_month(1'798'761'600).month, 1);
    // 2000 is a leap year because 400 divides it; a rule that stopped at 100 would give March.
    EXPECT_EQ(utc_month(951'782'400).month, 2);  // 2000-02-29
    // The month always has two digits, and "%%" stands for a single percent sign.
    EXPECT_EQ(with_month("x-%Y-%m-100%%", CalendarMonth{2027, 1}), "x-2027-01-100%");
}

TEST(FetchState, SurvivesItsOwnTextAndDropsWhatItDoesNotUnderstand) {
    FetchState state;
    // The TAB inside the ETag would split the line into six fields; it is dropped on writing, so
    // "etag" comes back.
    state["a"] = Validators{"https://x/a", "\"e\ttag\"", "Thu, 24 Dec 2026 23:00:00 GMT", "0123"};
    // Empty fields, the last one included, must survive the round trip.
    state["b"] = Validators{"https://x/b", "", "Wed, 23 Dec 2026 23:00:00 GMT", ""};
    FetchState back = parse_state(render_state(state));
    EXPECT_EQ(back["a"].etag, "\"etag\"");
    EXPECT_EQ(back["b"], state["b"]);
    // A comment, a line of two fields, and a line of five whose name is empty: none gives an
    // entry.
    EXPECT_EQ(parse_state("# x\nonly\ttwo\n\tx\ty\tz\tw\n").size(), 0u);
}

// Goes through run_fetch with the arguments after the program's name. Unlike FetchTest's fetch(),
// run() clears nothing, so a test that runs twice clears what it compares.
class CommandLine : public ::testing::Test {
protected:
    int run(std::vector<std::string> arguments) { return run_fetch(platform, client, arguments); }
    FakePlatform platform;
    FakeHttpClient client;
};

TEST_F(CommandLine, ABadCommandLineFetchesNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // Values are given both as a separate argument and after "=". In the "--wait" case, "-1" is
    // taken as the value and refused by its range, not treated as an option.
    const std::vector<Case> cases = {
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--timeout"}, "--timeout needs a value"},
        {{"--timeout", "0"}, "--timeout needs a whole number of seconds from 1 to 86400, not \"0\""},
        {{"--retries=x"}, "--retries needs a whole number from 0 to 100, not \"x\""},
        {{"--wait", "-1"}, "--wait needs a whole number of seconds up to 86400, not \"-1\""},
        {{"a", "b"}, "one directory only, not also \"b\""},
        {{"--sources", "missing.txt"}, "cannot read missing.txt: No such file or directory"},
        {{"--sources=list.txt"}, "list.txt: line 1: not an http:// or https:// URL: nonsense"},
        {{"--ca-file", "none.pem"}, "cannot read none.pem: No such file or directory"},
    };
    platform.add_file("list.txt", "nonsense\n");
    for (const Case& c : cases) {
        platform.errors.clear();
        EXPECT_EQ(run(c.arguments), kBadCommandLine) << c.error;
        EXPECT_EQ(platform.errors, "quarnel-fetch: " + c.error + "\nsee quarnel-fetch --help\n");
    }
    // Checked once for all the cases, as the log is never cleared in between.
    EXPECT_TRUE(client.requests.empty());
}

TEST_F(CommandLine, TheOptionsReachTheRequests) {
    // The last second of the year: the file name must take December 2026 from the UTC time.
    platform.utc_time = 1'798'761'599;  // 2026-12-31 23:59:59 UTC
    platform.add_file("list.txt", "https://h.example/f-%Y%m.csv -\n");
    platform.add_directory("out");
    platform.add_file("ca.pem", "-----BEGIN CERTIFICATE-----\n");
    EXPECT_EQ(run({"--timeout=7", "--ca-file", "ca.pem", "--sources", "list.txt", "--retries", "0", "out"}),
              kSomeFailed);
    // The "-" in the sources file means no checksum request, so the file's URL is the only one
    // asked for. Nothing is served there, hence the 404.
    ASSERT_EQ(client.requests.size(), 1u);
    EXPECT_EQ(client.requests[0].url, "https://h.example/f-202612.csv");
    EXPECT_EQ(client.requests[0].timeout_seconds, 7u);
    EXPECT_EQ(client.requests[0].ca_file, "ca.pem");
    // No option sets this limit; it is the command's own.
    EXPECT_EQ(client.requests[0].max_redirects, 5u);
    EXPECT_EQ(platform.console,
              " + f-202612.csv   Error: HTTP status 404 (https://h.example/f-202612.csv)\n"
              "0 updated, 0 unchanged, 1 failed\n");

    platform.console.clear();
    EXPECT_EQ(run({"--help"}), kAllFetched);
    // rfind from position 0 matches only at the very start, so this checks how the help begins.
    EXPECT_EQ(platform.console.rfind("Usage: quarnel-fetch [OPTIONS] [DIR]\n", 0), 0u);
}

}  // namespace
}  // namespace quarnel::fetch
