// HTTP GET with WinHTTP: a session of its own per call, so that calls on
// several threads share nothing. Redirects are followed here rather than by
// WinHTTP, so that their count, their schemes and the final URL are ours to
// tell. Certificates are checked by the system against its store; a further
// certificate file is trusted as a root of the server's chain: the system's
// check then lets an unknown root pass, and the chain's root must be one of
// the file's certificates.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h, whose types they take.
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/http.h"

namespace quarnel {
namespace {

// Upper limit of one WinHttpReadData call, 65536 bytes, and so also the largest piece that
// body.write() gets at once.
constexpr DWORD kReadSize = 1 << 16;

// UTF-8 to UTF-16 in two calls: the first only measures, the second fills. Empty text returns
// early because MultiByteToWideChar treats a length of 0 as an error. As the byte count is passed
// explicitly, the measured length has no terminator in it; the wstring brings its own, which
// c_str() callers rely on.
std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// The way back from widen(), with the same measure-then-fill pair; one_get() uses it on header
// values. For instance, one UTF-16 unit for an accented e becomes two bytes, so the length cannot
// be taken from text.size().
std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                          nullptr);
    return bytes;
}

// Turns a WinHTTP or socket error code into the reason a caller sees. The timeout is passed in
// because only the first two cases quote it; a code not listed keeps its number in the text, so
// that it can still be looked up.
std::string error_text(DWORD error, unsigned timeout_seconds) {
    switch (error) {
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:  // as Wine reports a read that waited too long
            return "timed out after " + std::to_string(timeout_seconds) + " s without data";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "host not found";
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "cannot connect to the server";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "the connection to the server was reset";
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
            return "the server's certificate does not verify";
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:  // where Wine's check of a certificate fails too
            return "no secure connection: the server's certificate does not verify, or no protocol in common";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "the server's response is not HTTP";
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        case ERROR_WINHTTP_INVALID_URL:
            return "not an http or https URL";
        default:
            return "WinHTTP error " + std::to_string(error);
    }
}

// Owns one WinHTTP handle and closes it once. Copying is deleted, since two owners would close the
// same handle twice. A failed open is kept as null, which the destructor skips; the code that
// opened it must test for null itself.
struct InternetHandle {
    HINTERNET handle = nullptr;
    explicit InternetHandle(HINTERNET opened) : handle(opened) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (handle != nullptr) ::WinHttpCloseHandle(handle);
    }
};

// Owns a certificate store. A null store is a normal state here: it means that the request named
// no certificate file, and one_get() goes by that when it decides whether to relax the system's
// check and run chain_is_trusted().
struct CertificateStore {
    HCERTSTORE store = nullptr;
    CertificateStore() = default;
    CertificateStore(const CertificateStore&) = delete;
    CertificateStore& operator=(const CertificateStore&) = delete;
    ~CertificateStore() {
        if (store != nullptr) ::CertCloseStore(store, 0);
    }
};

// The PEM certificates of a file, in a store of their own.
Status load_certificates(const std::string& path, CertificateStore& certificates) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::failure("cannot read the certificate file " + path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Status::failure("cannot read the certificate file " + path);
    // A memory store lives only as long as its handle, so nothing is added to the user's or the
    // machine's certificate stores.
    certificates.store = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (certificates.store == nullptr) return Status::failure("cannot make a certificate store");
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----", kEnd = "-----END CERTIFICATE-----";
    int loaded = 0;
    // Goes from one BEGIN marker to the next, so text between the blocks, such as remarks in a
    // bundle, is passed over.
    for (std::size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
        const std::size_t end = text.find(kEnd, at);
        // A block without its END marker stops the search; the certificates added before it still
        // count.
        if (end == std::string::npos) break;
        const std::string block = text.substr(at, end + kEnd.size() - at);
        // Moved past this block before it is decoded, because the `continue` statements below go
        // straight to the next find(): with `at` still on the same BEGIN, a block that does not
        // decode would be found again forever.
        at = end + kEnd.size();
        DWORD size = 0;
        // The null buffer makes this call only report the decoded size. A block that is not valid
        // base64 is skipped, not fatal, so one damaged entry does not spoil the rest of the file.
        if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                    &size, nullptr, nullptr)) {
            continue;
        }
        std::vector<BYTE> der(size);
        if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                    der.data(), &size, nullptr, nullptr)) {
            continue;
        }
        if (::CertAddEncodedCertificateToStore(certificates.store, X509_ASN_ENCODING, der.data(), size,
                                               CERT_STORE_ADD_ALWAYS, nullptr)) {
            ++loaded;
        }
    }
    // A file that gives no certificate at all is an error here, before any connection is made;
    // otherwise it would show up later as a server certificate that does not verify.
    if (loaded == 0) return Status::failure("no certificate in the certificate file " + path);
    return Status::success();
}

// True when the system trusts the server's chain, or finds it sound but for
// an unknown root that is one of `trusted`. (WinHTTP has checked the names
// and dates; it was told to let an unknown root pass.)
bool chain_is_trusted(HINTERNET request, const CertificateStore& trusted) {
    PCCERT_CONTEXT server = nullptr;
    DWORD size = sizeof server;
    if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || server == nullptr) {
        return false;
    }
    // The query hands over a context that the caller must free; the holder does so on every return
    // below.
    std::unique_ptr<const CERT_CONTEXT, BOOL(WINAPI*)(PCCERT_CONTEXT)> held(server, ::CertFreeCertificateContext);
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The server certificate's own store is passed along because it holds the further certificates
    // that the server sent, from which the intermediate links of the chain can be built. The null
    // engine and time mean the default engine and the present moment.
    if (!::CertGetCertificateChain(nullptr, server, nullptr, server->hCertStore, &parameters, 0, nullptr, &chain) ||
        chain == nullptr) {
        return false;
    }
    std::unique_ptr<const CERT_CHAIN_CONTEXT, void(WINAPI*)(PCCERT_CHAIN_CONTEXT)> held_chain(
        chain, ::CertFreeCertificateChain);
    // Keeps the index cElement - 1 below from wrapping round on an empty chain.
    if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) return false;
    // The flags of 0 above ask for no revocation check, so these two bits would say only that
    // revocation is not known; they are masked out of the verdict.
    const DWORD unchecked = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    // No other error bit is set: the system accepts the chain by itself, and the file's
    // certificates are not consulted. The file thus adds roots to the system's and does not
    // replace them.
    if ((chain->TrustStatus.dwErrorStatus & ~unchecked) == 0) return true;
    const DWORD tolerated =
        CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    // An unknown root is the only real error let through. With an expired certificate as well, the
    // status is 0x20 | 0x01 = 0x21; masking the tolerated bits leaves 0x01, and the chain is
    // refused.
    if ((chain->TrustStatus.dwErrorStatus & ~tolerated) != 0) return false;
    const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
    // Elements run from the server's certificate at index 0 up to the root, so the last one is the
    // root.
    PCCERT_CONTEXT root = simple.rgpElement[simple.cElement - 1]->pCertContext;
    // CERT_FIND_EXISTING looks for this very certificate, so another one that merely bears the
    // same subject name does not match. The context found is a reference of its own and has to be
    // freed.
    PCCERT_CONTEXT found =
        ::CertFindCertificateInStore(trusted.store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
    if (found == nullptr) return false;
    ::CertFreeCertificateContext(found);
    return true;
}

// A response header as text, or nothing when the response does not have it. The first query has no
// buffer and is expected to fail: ERROR_INSUFFICIENT_BUFFER means that the header exists and that
// `size` now holds the bytes needed, while another error means there is no text to get.
std::optional<std::wstring> query_text(HINTERNET request, DWORD what) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                          WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    // Sizes are in bytes, and the first one counts the terminator while the second does not. For a
    // value of 4 characters they are 10 and 8, so the text is made 5 long and cut to 4 here;
    // without this a stray null would end up in the value.
    text.resize(size / sizeof(wchar_t));
    return text;
}

// The URL that a redirect's Location names, from the URL that gave it.
std::string resolve(const std::string& base, const std::string& location) {
    if (location.find("://") != std::string::npos) return location;
    const std::size_t scheme_end = base.find("://");
    if (scheme_end == std::string::npos) return location;
    if (location.rfind("//", 0) == 0) return base.substr(0, scheme_end + 1) + location;
    const std::size_t path_start = base.find('/', scheme_end + 3);
    const std::string origin = path_start == std::string::npos ? base : base.substr(0, path_start);
    if (!location.empty() && location.front() == '/') return origin + location;
    std::string directory = path_start == std::string::npos ? "/" : base.substr(path_start);
    directory = directory.substr(0, directory.find_first_of("?#"));
    directory = directory.substr(0, directory.rfind('/') + 1);
    return origin + directory + location;
}

// Digits only: a sign, a space or an empty text gives nothing.
std::optional<std::uint64_t> decimal(std::string_view text) {
    // Up to 19 digits cannot overflow: the largest, 9999999999999999999, is below 2^64, about
    // 1.8e19. A number of 20 digits might not fit, so all of those are refused.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string cut_short(std::uint64_t received, std::uint64_t expected) {
    return "the body ended after " + std::to_string(received) + " of " + std::to_string(expected) + " bytes";
}

class WinHttpClient : public HttpClient {
public:
    // Runs one_get() once per hop until the answer is not a redirect to follow. `body` gets bytes
    // only from a 200 response, so nothing of a redirect's own page reaches it. When the call
    // fails midway, `body` may already hold part of the content.
    Result<HttpResponse> get(const HttpRequest& request, HttpBody& body) override {
        CertificateStore trusted;
        if (!request.ca_file.empty()) {
            if (Status loaded = load_certificates(request.ca_file, trusted); !loaded.ok()) return loaded;
        }
        // Declared outside the loop, so that all hops use one session and it is closed only after
        // the connection and request handles that one_get() opens from it.
        InternetHandle session(::WinHttpOpen(widen(request.user_agent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        if (session.handle == nullptr) return Status::failure(error_text(::GetLastError(), request.timeout_seconds));
        // 0 would mean no limit to WinHTTP; a day is more than any transfer waits.
        const int milliseconds = static_cast<int>(std::clamp(request.timeout_seconds, 1u, 86400u)) * 1000;
        ::WinHttpSetTimeouts(session.handle, milliseconds, milliseconds, milliseconds, milliseconds);

        std::string url = request.url;
        for (unsigned redirects = 0;; ++redirects) {
            // Fresh for each hop, so that an ETag, a length or a Location of an earlier answer
            // cannot pass for one of this answer.
            HttpResponse response;
            std::string location;
            Status done = one_get(session.handle, url, request, trusted, body, response, location);
            if (!done.ok()) return done;
            // A 304 is not in this list and goes back to the caller as an ordinary response, as
            // does a redirect status without a Location, since there is nowhere to go.
            const bool redirect = (response.status == 301 || response.status == 302 || response.status == 303 ||
                                   response.status == 307 || response.status == 308) &&
                                  !location.empty();
            if (!redirect) return response;
            // Tested after the request, so max_redirects counts the hops followed: with 2, up to
            // three requests are sent, and a redirect in the third answer is the failure. With 0
            // the first redirect fails.
            if (redirects == request.max_redirects) {
                return Status::failure("more than " + std::to_string(request.max_redirects) + " redirects");
            }
            url = resolve(url, location);
        }
    }

private:
    // One request to `url`, its body handed over when the status is 200, or
    // the Location of a redirect kept.
    static Status one_get(HINTERNET session, const std::string& url, const HttpRequest& request,
                          const CertificateStore& trusted, HttpBody& body, HttpResponse& response,
                          std::string& location) {
        const unsigned timeout = request.timeout_seconds;
        // Reads the thread's last error at the moment it is called, so it must come directly after
        // the call that failed. In `return failed()` the text is made before the handles'
        // destructors run, whose closing calls could change that error.
        auto failed = [timeout] { return Status::failure(error_text(::GetLastError(), timeout)); };
        std::wstring wide_url = widen(url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        // A length of -1 with a null pointer asks WinHttpCrackUrl to point into the URL instead of
        // copying. The pointers are valid while wide_url is unchanged, and the parts are not
        // terminated, so each is used with its length.
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        parts.dwSchemeLength = static_cast<DWORD>(-1);
        if (!::WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts))
            return Status::failure("not an http or https URL: " + url);
        // Every hop passes through here, so the rule on schemes holds for redirect targets as well
        // as for the first URL.
        if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
            return Status::failure("not an http or https URL: " + url);
        }
        const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        // WinHttpCrackUrl splits the query off the path; it has to be joined on again, or the
        // server would be asked for the bare path.
        if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (path.empty()) path = L"/";

        // Declared before the request handle, so that it is destroyed after it.
        InternetHandle connection(::WinHttpConnect(session, host.c_str(), parts.nPort, 0));
        if (connection.handle == nullptr) return failed();
        InternetHandle handle(::WinHttpOpenRequest(connection.handle, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                   WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
        if (handle.handle == nullptr) return failed();
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        ::WinHttpSetOption(handle.handle, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
        // Has to be set before the send, during which the TLS handshake takes place. It lets only
        // an unknown root pass, and only when chain_is_trusted() will judge that root afterwards;
        // without a certificate file the system's check stays whole.
        if (secure && trusted.store != nullptr) {
            DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            ::WinHttpSetOption(handle.handle, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
        }
        std::wstring headers;
        // Each header line ends in CRLF, as WinHTTP expects of added headers. With either of these
        // conditions the server may answer 304, which comes back without a body.
        if (!request.if_none_match.empty()) headers += L"If-None-Match: " + widen(request.if_none_match) + L"\r\n";
        if (!request.if_modified_since.empty()) {
            headers += L"If-Modified-Since: " + widen(request.if_modified_since) + L"\r\n";
        }
        // The length of -1 lets WinHTTP measure the terminated header text itself.
        if (!::WinHttpSendRequest(handle.handle, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                  headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
            return failed();
        }
        // The server's certificate can be queried only after the handshake, hence after the send.
        // A refusal here ends the call before the status, a header or a byte of the body is taken
        // from that server.
        if (secure && trusted.store != nullptr && !chain_is_trusted(handle.handle, trusted)) {
            return Status::failure("the server's certificate does not verify");
        }
        if (!::WinHttpReceiveResponse(handle.handle, nullptr)) return failed();

        DWORD status = 0;
        DWORD size = sizeof status;
        // The number flag has WinHTTP convert the status into the DWORD, so no text needs parsing.
        if (!::WinHttpQueryHeaders(handle.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return failed();
        }
        response.status = static_cast<int>(status);
        response.final_url = url;
        if (auto tag = query_text(handle.handle, WINHTTP_QUERY_ETAG)) response.etag = narrow(*tag);
        if (auto date = query_text(handle.handle, WINHTTP_QUERY_LAST_MODIFIED)) response.last_modified = narrow(*date);
        if (auto where = query_text(handle.handle, WINHTTP_QUERY_LOCATION)) location = narrow(*where);
        // Taken as text and parsed to 64 bits, because the plain number flag fills a DWORD, which
        // ends at 4294967295. A missing header leaves content_length empty, and the checks of the
        // length below are then skipped.
        if (auto length = query_text(handle.handle, WINHTTP_QUERY_CONTENT_LENGTH)) {
            std::optional<std::uint64_t> number = decimal(narrow(*length));
            if (!number) return Status::failure("the server's Content-Length is not a number");
            response.content_length = number;
        }
        // Also the way out for redirects and 304: the fields above are filled in, and the body is
        // left unread.
        if (response.status != 200) return Status::success();

        std::vector<char> buffer(kReadSize);
        for (;;) {
            DWORD got = 0;
            if (!::WinHttpReadData(handle.handle, buffer.data(), kReadSize, &got)) {
                const DWORD error = ::GetLastError();
                // A timeout keeps its own text, and without a Content-Length there is no expected
                // size to quote. Any other failed read is reported as a body cut short, with the
                // bytes received so far.
                if (error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT || !response.content_length) {
                    return Status::failure(error_text(error, timeout));
                }
                return Status::failure(cut_short(response.body_bytes, *response.content_length));
            }
            // A successful read of no bytes is how WinHTTP marks the end of the body.
            if (got == 0) break;
            // The sink's own failure, such as a full disk, ends the transfer with its reason.
            // Bytes are counted only after the sink has accepted them, so progress() never runs
            // ahead of what was written.
            if (Status written = body.write(std::string_view(buffer.data(), got)); !written.ok()) return written;
            response.body_bytes += got;
            body.progress(response.body_bytes, response.content_length);
        }
        // A connection may also close without a read error. With 1000 bytes announced and 700
        // received, this turns what looks like a normal end into a failure.
        if (response.content_length && response.body_bytes != *response.content_length) {
            return Status::failure(cut_short(response.body_bytes, *response.content_length));
        }
        return Status::success();
    }
};

}  // namespace

// Opens nothing yet: the client has no state, and each get() makes its own session.
std::unique_ptr<HttpClient> system_http_client() {
    return std::make_unique<WinHttpClient>();
}

}  // namespace quarnel
