#pragma once

// HTTP GET behind the platform door, for quarnel-fetch only (quarnel itself
// does not link it): libcurl on POSIX systems, WinHTTP on Windows.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace quarnel {

struct HttpRequest {
    std::string url;
    std::string if_none_match;      // the ETag kept from the last download, or empty
    std::string if_modified_since;  // the Last-Modified kept from the last download, or empty
    std::string user_agent;         // "quarnel-fetch/VERSION"
    std::string ca_file;            // a further certificate file to trust, or empty
    unsigned timeout_seconds = 60;  // for connecting, and for a transfer that stalls that long
    unsigned max_redirects = 5;
};

struct HttpResponse {
    int status = 0;  // of the last response, after redirects
    std::string etag, last_modified, final_url;
    std::optional<std::uint64_t> content_length;
    std::uint64_t body_bytes = 0;  // bytes handed to the body
};

// Where a 200 response's body goes as it arrives (other statuses: nowhere).
class HttpBody {
public:
    virtual ~HttpBody() = default;
    virtual Status write(std::string_view bytes) = 0;  // a failure stops the transfer
    virtual void progress(std::uint64_t received, std::optional<std::uint64_t> total) {
        static_cast<void>(received);
        static_cast<void>(total);
    }
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // One GET. An error Status/Result for what gave no complete response: the host not found,
    // no connection, a time-out ("timed out after 60 s without data"), a certificate that does
    // not verify, too many redirects, a body cut short of its Content-Length ("the body ended
    // after N of M bytes"), a body write that failed. Any HTTP status is a response.
    // Safe to call from several threads at once (one transfer per call).
    virtual Result<HttpResponse> get(const HttpRequest& request, HttpBody& body) = 0;
};

std::unique_ptr<HttpClient> system_http_client();  // libcurl on POSIX, WinHTTP on Windows

}  // namespace quarnel
