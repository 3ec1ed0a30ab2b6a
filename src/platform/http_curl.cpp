// HTTP GET with libcurl: one easy handle per call, so that calls on several
// threads share nothing but the library's global state, set up once.

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/http.h"

namespace quarnel {
namespace {

// curl_global_init is not safe to race with itself nor with other threads'
// use of the library; once per process, before the first handle.
Status global_init() {
    // A failed start is remembered too: later calls return the same failure without trying again.
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK)
        return Status::failure(std::string("cannot start the HTTP library: ") + curl_easy_strerror(code));
    return Status::success();
}

// Reads a whole file that is not an input of the run (a certificate file).
Result<std::string> read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::failure("cannot read the certificate file " + path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Status::failure("cannot read the certificate file " + path);
    return bytes;
}

// The value of a response header, without the surrounding blanks.
std::string header_value(CURL* handle, const char* name) {
    struct curl_header* header = nullptr;
    // Index 0 takes the first header of that name, and -1 the last response, so after redirects
    // the final one counts. A missing header gives an empty value.
    if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr) return {};
    std::string value = header->value;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    return value;
}

// What the callbacks and get() share for one transfer. libcurl runs the callbacks inside
// curl_easy_perform() on the calling thread, so no lock is needed.
struct Transfer {
    CURL* handle = nullptr;
    HttpBody* body = nullptr;
    std::uint64_t received = 0;
    Status write_failure;
    // Tells a refused write from libcurl's own write errors, which share one code; failure() reads
    // write_failure only when this is set.
    bool body_refused = false;
    // When the last byte arrived (or the transfer started), and whether the
    // transfer was stopped for having had none for the whole time-out.
    std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
    curl_off_t last_count = 0;
    std::chrono::seconds stall_limit{60};
    bool stalled = false;

    bool is_ok_response() const {
        // 0 until a response arrives; during redirects it is the status of the latest one.
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        return code == 200;
    }
    std::optional<std::uint64_t> expected_length() const {
        curl_off_t length = -1;
        // libcurl gives -1 for an unknown length; a length of 0 is a real one and is kept.
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(length);
    }
};

// A dropped body must report its full size too: a smaller count makes libcurl stop the transfer
// with CURLE_WRITE_ERROR.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Only a 200 response's body is wanted; the others are read and dropped.
    if (!transfer.is_ok_response()) return bytes;
    Status written = transfer.body->write(std::string_view(data, bytes));
    if (!written.ok()) {
        transfer.write_failure = std::move(written);
        transfer.body_refused = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.received += bytes;
    return bytes;
}

// Called at least once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto moment = std::chrono::steady_clock::now();
    // Any change counts as data, also a count that starts over for a redirect. With a limit of 60
    // s, a count last seen to change at second 5 stops the transfer at the first call from second
    // 65 on.
    if (now != transfer.last_count) {
        transfer.last_count = now;
        transfer.last_data = moment;
    } else if (moment - transfer.last_data >= transfer.stall_limit) {
        transfer.stalled = true;
        // Nonzero makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which failure() turns into
        // the time-out text.
        return 1;
    }
    if (now > 0 && transfer.is_ok_response()) {
        std::optional<std::uint64_t> whole;
        // libcurl passes 0 for an unknown total; the body then gets none.
        if (total > 0) whole = static_cast<std::uint64_t>(total);
        transfer.body->progress(transfer.received, whole);
    }
    return 0;
}

class CurlClient : public HttpClient {
public:
    Result<HttpResponse> get(const HttpRequest& request, HttpBody& body) override {
        if (Status started = global_init(); !started.ok()) return started;
        std::string certificates;
        if (!request.ca_file.empty()) {
            Result<std::string> extra = read_whole(request.ca_file);
            if (!extra.ok()) return extra.status();
            // A certificate file given by name replaces the system's store in
            // libcurl; the store's own bundle goes first so that both count.
            if (Result<std::string> store = system_bundle(); store.ok()) certificates = store.take() + "\n";
            // The line break added above keeps the bundle's last line and this file's first apart
            // if the bundle ends without one. With no readable bundle, the given file stands
            // alone.
            certificates += extra.value();
        }

        std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
        if (!handle) return Status::failure("cannot start an HTTP transfer");
        std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
        auto add_header = [&headers](const std::string& line) {
            if (curl_slist* more = curl_slist_append(headers.get(), line.c_str())) {
                // Appending returns the list's head, the same pointer once the list has an entry;
                // without release(), reset() would free the list it is about to keep.
                headers.release();
                headers.reset(more);
            }
        };
        if (!request.if_none_match.empty()) add_header("If-None-Match: " + request.if_none_match);
        if (!request.if_modified_since.empty()) add_header("If-Modified-Since: " + request.if_modified_since);

        Transfer transfer;
        transfer.handle = handle.get();
        transfer.body = &body;
        // At least a second: 0 would stop every transfer before its first byte.
        transfer.stall_limit = std::chrono::seconds(std::max(request.timeout_seconds, 1u));
        char message[CURL_ERROR_SIZE] = {};
        CURL* h = handle.get();
        const long timeout = static_cast<long>(std::max(request.timeout_seconds, 1u));
        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, message);
        // Keeps libcurl from using signals for time-outs, which would not work with several
        // threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        // This and the next line limit both the first address and redirects, so that a server
        // cannot send the transfer on to a file: address.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!request.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
        if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        // NOCOPY leaves the bytes in `certificates`, which must stay unchanged and alive as long
        // as the handle; it is declared first and so destroyed last.
        curl_blob blob{certificates.data(), certificates.size(), CURL_BLOB_NOCOPY};
        if (!certificates.empty()) curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
        // on_progress() is called only with this at 0; without it a stall would go unnoticed.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

        // Blocks until the transfer ends. CURLOPT_FAILONERROR is not set, so a 404 comes back as
        // CURLE_OK with its status.
        const CURLcode code = curl_easy_perform(h);
        HttpResponse response;
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
        response.content_length = transfer.expected_length();
        response.body_bytes = transfer.received;
        char* final_url = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url != nullptr) {
            response.final_url = final_url;
        }
        // The response is filled in before this test, as failure() takes the expected length from
        // it.
        if (code != CURLE_OK) return failure(code, message, request, transfer, response);
        // Only a 200 is compared: other statuses may name a length while `received` stays 0, as a
        // 404 does when on_body() drops its page.
        if (response.status == 200 && response.content_length && transfer.received != *response.content_length) {
            return Status::failure(cut_short(transfer.received, *response.content_length));
        }
        response.etag = header_value(h, "ETag");
        response.last_modified = header_value(h, "Last-Modified");
        return response;
    }

private:
    static std::string cut_short(std::uint64_t received, std::uint64_t expected) {
        return "the body ended after " + std::to_string(received) + " of " + std::to_string(expected) + " bytes";
    }

    // The bundle of certificates libcurl trusts when given none.
    Result<std::string> system_bundle() {
        // A new handle still has the library's default path, which is null when it was built
        // without one.
        std::unique_ptr<CURL, void (*)(CURL*)> probe(curl_easy_init(), curl_easy_cleanup);
        char* path = nullptr;
        if (!probe || curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &path) != CURLE_OK || path == nullptr) {
            return Status::failure("no system certificate bundle");
        }
        return read_whole(path);
    }

    // Picks the wording for a failed transfer. Cases that break, such as a write error the body
    // did not cause, end in libcurl's own message.
    static Status failure(CURLcode code, const char* message, const HttpRequest& request, const Transfer& transfer,
                          const HttpResponse& response) {
        switch (code) {
            case CURLE_WRITE_ERROR:
                if (transfer.body_refused) return transfer.write_failure;
                break;
            case CURLE_ABORTED_BY_CALLBACK:
                if (transfer.stalled) {
                    return Status::failure("timed out after " + std::to_string(request.timeout_seconds) +
                                           " s without data");
                }
                break;
            case CURLE_OPERATION_TIMEDOUT:
                // Only a connect time-out is set on the handle, so this code means that connecting
                // took too long; stalls come through on_progress().
                return Status::failure("no connection within " + std::to_string(request.timeout_seconds) + " s");
            case CURLE_PARTIAL_FILE:
                if (response.content_length)
                    return Status::failure(cut_short(transfer.received, *response.content_length));
                break;
            case CURLE_TOO_MANY_REDIRECTS:
                return Status::failure("more than " + std::to_string(request.max_redirects) + " redirects");
            case CURLE_COULDNT_RESOLVE_HOST:
                return Status::failure(std::string("host not found: ") + message);
            case CURLE_PEER_FAILED_VERIFICATION:
                return Status::failure(std::string("the server's certificate does not verify: ") + message);
            default:
                break;
        }
        // libcurl may leave the buffer empty; the general text for the code then stands in.
        return Status::failure(*message != '\0' ? message : curl_easy_strerror(code));
    }
};

}  // namespace

std::unique_ptr<HttpClient> system_http_client() {
    return std::make_unique<CurlClient>();
}

}  // namespace quarnel
