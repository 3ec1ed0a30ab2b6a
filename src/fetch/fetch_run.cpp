#include "fetch/fetch_run.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>

#include "console/number_form.h"
#include "console/trace.h"
#include "fetch/fetch_state.h"
#include "fetch/unpack.h"
#include "input/checksum.h"
#include "input/converter.h"
#include "output/whole_file.h"

namespace quarnel::fetch {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
// The progress line is drawn at most this often.
constexpr std::int64_t kRedrawInterval = kSecond / 10;
// How often a run waiting for the directory's lock looks again.
constexpr std::int64_t kLockPoll = kSecond / 10;
constexpr std::size_t kReadChunk = 1 << 20;

std::string joined(const std::string& directory, std::string_view name) {
    if (directory.empty()) return std::string(name);
    const char last = directory.back();
    if (last == '/' || last == '\\') return directory + std::string(name);
    return directory + "/" + std::string(name);
}

// The directory part of a path with its final separator, and the bare name.
std::pair<std::string, std::string> split_path(const std::string& path) {
    std::size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos) return {std::string(), path};
    return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

// The console lines of a run, and the progress line on a terminal. Every
// console byte of the run goes through here.
class FetchConsole {
public:
    FetchConsole(Platform& platform, bool quiet)
        : platform_(platform),
          quiet_(quiet),
          progress_shown_(!quiet && platform.console_is_terminal()),
          errors_separate_(platform.error_is_separate()) {}

    // A line of the run's own (not shown with -q).
    void line(std::string_view text) {
        if (quiet_) return;
        send(std::string(text) + "\n");
    }
    // A source's error line; standard error (where it goes elsewhere) gets
    // "quarnel-fetch: " + name + ": " + reason.
    void source_error(std::string_view name, std::string_view reason, std::string_view url) {
        send(" + " + std::string(name) + "   Error: " + std::string(reason) + " (" + std::string(url) + ")\n");
        copy_to_error(std::string(name) + ": " + std::string(reason));
    }
    // An error of the run's own: "Error: " + text, and a copy on standard error.
    void error(std::string_view text) {
        send("Error: " + std::string(text) + "\n");
        copy_to_error(text);
    }

    bool progress_shown() const { return progress_shown_; }
    // Draws the progress of one transfer in place of the last one drawn,
    // unless a line was drawn less than a tenth of a second ago or another
    // thread is drawing. Safe to call from several threads at once.
    void progress(std::string_view name, std::uint64_t received, std::optional<std::uint64_t> total,
                  std::int64_t started) {
        if (!progress_shown_) return;
        const std::int64_t now = platform_.monotonic_nanoseconds();
        if (now - last_drawn_.load() < kRedrawInterval) return;
        if (drawing_.test_and_set()) return;
        last_drawn_.store(now);
        std::string text = "   " + std::string(name) + "  " + grouped_number(static_cast<std::int64_t>(received));
        if (total) text += " of " + grouped_number(static_cast<std::int64_t>(*total));
        text += " bytes";
        if (now > started) {
            // Tenths of a megabyte (10^6 bytes) a second.
            const std::uint64_t milliseconds = static_cast<std::uint64_t>(now - started) / 1'000'000 + 1;
            const std::uint64_t tenths = received / (milliseconds * 100);
            text += "  " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB/s";
        }
        draw(text);
        drawing_.clear();
    }
    // Takes the progress line away before the run's lines.
    void clear_progress() {
        if (drawn_width_ > 0) draw("");
    }

private:
    void draw(const std::string& text) {
        std::string bytes = "\r" + text;
        if (text.size() < drawn_width_) bytes += std::string(drawn_width_ - text.size(), ' ') + "\r" + text;
        drawn_width_ = text.size();
        if (text.empty()) drawn_width_ = 0;
        send_raw(bytes);
    }
    void send(const std::string& bytes) {
        clear_progress();
        send_raw(bytes);
    }
    void send_raw(const std::string& bytes) {
        if (failed_) return;
        if (!platform_.write_console(bytes).ok()) failed_ = true;
    }
    void copy_to_error(std::string_view text) {
        if (!errors_separate_) return;
        platform_.write_error("quarnel-fetch: " + std::string(text) + "\n");
    }

    Platform& platform_;
    bool quiet_;
    bool progress_shown_;
    bool errors_separate_;
    bool failed_ = false;
    std::atomic<std::int64_t> last_drawn_{-kSecond};
    std::atomic_flag drawing_ = ATOMIC_FLAG_INIT;
    std::size_t drawn_width_ = 0;
};

// What became of one source.
struct Outcome {
    enum Kind { updated, unchanged, failed } kind = failed;
    std::uint64_t bytes = 0;
    bool checksum_checked = false;
    std::string reason;  // failed: why, and where
    std::string url;
    // The validators to keep for the file; none when the server gave none.
    std::optional<Validators> validators;
};

// A try at one place: the source's outcome, or a failure that another try
// may not meet (a server error, a time-out, a cut body, a mismatch).
struct Attempt {
    Outcome outcome;
    bool may_pass_later = false;
};

Attempt failed(std::string reason, std::string url, bool may_pass_later) {
    Attempt attempt;
    attempt.outcome.reason = std::move(reason);
    attempt.outcome.url = std::move(url);
    attempt.may_pass_later = may_pass_later;
    return attempt;
}

bool status_may_pass_later(int status) {
    return status >= 500 || status == 408 || status == 429;
}

std::string status_reason(int status) {
    return "HTTP status " + std::to_string(status);
}

// A small body kept in memory: a checksum file.
class MemoryBody final : public HttpBody {
public:
    Status write(std::string_view bytes) override {
        if (text.size() + bytes.size() > kChecksumFileLimit) return Status::failure("larger than a checksum file");
        text.append(bytes);
        return Status::success();
    }
    std::string text;
};

// A file's body on its way to the new file beside the old one, hashed as it comes.
class FileBody final : public HttpBody {
public:
    FileBody(Replacement& out, Md5& digest, FetchConsole& console, std::string_view name, std::int64_t started)
        : out_(out), digest_(digest), console_(console), name_(name), started_(started) {}
    Status write(std::string_view bytes) override {
        digest_.update(bytes);
        return out_.write(bytes);
    }
    void progress(std::uint64_t received, std::optional<std::uint64_t> total) override {
        console_.progress(name_, received, total, started_);
    }

private:
    Replacement& out_;
    Md5& digest_;
    FetchConsole& console_;
    std::string_view name_;
    std::int64_t started_;
};

// The names that a packed file unpacks to, none of its bytes kept.
class MemberNames final : public UnpackedFiles {
public:
    Status start(const std::string& name) override {
        names.push_back(name);
        return Status::success();
    }
    Status write(std::string_view) override { return Status::success(); }
    Status finish() override { return Status::success(); }

    std::vector<std::string> names;
};

// A run stopped while it unpacked a .zip left its download in the hidden
// file beside the archive, and hidden files for the members it had begun;
// those are known only from the download, read here before it goes.
void remove_stale_members(Platform& platform, const std::string& directory, const std::string& archive) {
    const std::string left = joined(directory, "." + archive + ".tmp");
    if (!platform.is_plain_file(left)) return;
    Result<std::unique_ptr<File>> packed = platform.open(left, OpenMode::read_shared);
    if (!packed.ok()) return;
    MemberNames members;
    ignore_failure(unpack_body(Packing::zip, archive, *packed.value(), members),
                   "the members named before a failure are the ones an unpacking may have begun");
    ignore_failure(packed.value()->close(), "only read");
    for (const std::string& name : members.names) platform.remove_stale_replacement(joined(directory, name));
}

// The files that a packed download unpacks to, each written beside the
// file it replaces, to be put in place once every one is checked.
class MemberFiles final : public UnpackedFiles {
public:
    struct Member {
        std::string name;
        std::unique_ptr<Replacement> file;
    };

    MemberFiles(Platform& platform, const std::string& directory) : platform_(platform), directory_(directory) {}
    Status start(const std::string& name) override {
        Result<std::unique_ptr<Replacement>> started = platform_.start_replacement(joined(directory_, name));
        if (!started.ok()) return Status::failure("cannot write " + name + ": " + started.status().reason());
        members.push_back(Member{name, started.take()});
        return Status::success();
    }
    Status write(std::string_view bytes) override { return members.back().file->write(bytes); }
    Status finish() override { return members.back().file->finish(); }

    std::vector<Member> members;

private:
    Platform& platform_;
    const std::string& directory_;
};

// The report of the check reading: it tells nothing.
class SilentReport final : public ConversionReport {
public:
    void started(std::string_view) override {}
    void format_found(std::string_view) override {}
    bool wants_progress() const override { return false; }
    void progress(std::string_view, std::int64_t) override {}
    bool on() const override { return false; }
    void trace(std::string_view) override {}
    std::string outside(std::string_view text) const override { return std::string(text); }
};

class SourceFetcher {
public:
    SourceFetcher(Platform& platform, HttpClient& client, const FetchOptions& options, FetchConsole& console)
        : platform_(platform), client_(client), options_(options), console_(console) {}

    // Tries the places of `source` from `first` on, each with its retries,
    // until one gives the file; otherwise the failure at the first of them.
    Outcome fetch(const Source& source, const std::optional<Validators>& kept, std::size_t first, std::size_t end) {
        std::optional<Outcome> first_failure;
        for (std::size_t k = first; k < end && k < source.places.size(); ++k) {
            Outcome outcome = fetch_with_retries(source, source.places[k], kept);
            if (outcome.kind != Outcome::failed) return outcome;
            if (!first_failure) first_failure = std::move(outcome);
        }
        return first_failure ? *first_failure : Outcome{};
    }

private:
    Outcome fetch_with_retries(const Source& source, const Place& place, const std::optional<Validators>& kept) {
        Attempt attempt = try_place(source, place, kept);
        for (unsigned retry = 1; retry <= options_.retries && attempt.may_pass_later; ++retry) {
            platform_.pause(retry_pause_nanoseconds(retry));
            attempt = try_place(source, place, kept);
        }
        return attempt.outcome;
    }

    HttpRequest request_for(const std::string& url) const {
        HttpRequest request;
        request.url = url;
        request.user_agent = options_.user_agent;
        request.ca_file = options_.ca_file;
        request.timeout_seconds = options_.timeout_seconds;
        return request;
    }

    // The digest that the checksum file at `url` holds, with its text.
    Result<std::pair<std::string, std::string>> fetch_checksum(const std::string& url, bool& may_pass_later) {
        MemoryBody body;
        Result<HttpResponse> response = client_.get(request_for(url), body);
        may_pass_later = true;
        if (!response.ok()) return Status::failure("checksum file: " + response.status().reason());
        const int status = response.value().status;
        if (status != 200) {
            may_pass_later = status_may_pass_later(status);
            return Status::failure("checksum file: " + status_reason(status));
        }
        std::string digest = parse_checksum_file(body.text);
        if (digest.empty()) {
            may_pass_later = false;
            return Status::failure("checksum file: no MD5 digest in it");
        }
        return std::make_pair(digest, body.text);
    }

    // The MD5 digest of the file at `path`, or empty when it cannot be read.
    std::string digest_of_file(const std::string& path) {
        Result<std::unique_ptr<File>> opened = platform_.open(path, OpenMode::read_shared);
        if (!opened.ok()) return {};
        Result<std::unique_ptr<Md5>> digest = platform_.start_md5();
        if (!digest.ok()) return {};
        std::string buffer(kReadChunk, '\0');
        while (true) {
            Result<std::size_t> read = opened.value()->read(buffer.data(), buffer.size());
            if (!read.ok()) return {};
            if (read.value() == 0) break;
            digest.value()->update(std::string_view(buffer.data(), read.value()));
        }
        Result<std::string> done = digest.value()->finish();
        return done.ok() ? done.value() : std::string();
    }

    // Why quarnel would not read the finished new file at `path` as the
    // file `name` in the directory, or empty.
    std::string refusal_of(const std::string& path, const std::string& name) {
        RegistryConverter converter(platform_);
        SilentReport report;
        const std::string directory = split_path(joined(options_.directory, name)).first;
        ConversionOutcome read = converter.convert_file_as(path, directory, name, report);
        if (read.input_failed) return read.failure;
        if (read.records == 0) return "no address blocks in it";
        return {};
    }

    // Unpacks the finished download at `path` into `members`.
    Status unpack(Packing packing, const std::string& name, const std::string& path, MemberFiles& members) {
        Result<std::unique_ptr<File>> packed = platform_.open(path, OpenMode::read_shared);
        if (!packed.ok()) return Status::failure("cannot read " + name + ": " + packed.status().reason());
        Status unpacked = unpack_body(packing, name, *packed.value(), members);
        ignore_failure(packed.value()->close(), "the download was read to its end or failed already");
        return unpacked;
    }

    Attempt try_place(const Source& source, const Place& place, const std::optional<Validators>& kept) {
        const std::string path = joined(options_.directory, source.name);
        // The file as it is now: the validators kept for it count while it
        // is the file they came with.
        const std::string current = platform_.is_plain_file(path) ? digest_of_file(path) : std::string();
        const bool conditional = !current.empty() && kept && kept->url == place.url && kept->digest == current &&
                                 (!kept->etag.empty() || !kept->last_modified.empty());
        const bool checked = !place.checksum_url.empty();

        // Without validators, the published digest tells whether the file
        // changed: the same digest as the file's own, and it did not.
        std::string expected, checksum_text;
        if (checked && !conditional) {
            bool may_pass_later = false;
            auto checksum = fetch_checksum(place.checksum_url, may_pass_later);
            if (!checksum.ok()) return failed(checksum.status().reason(), place.checksum_url, may_pass_later);
            std::tie(expected, checksum_text) = checksum.take();
            if (expected == current) {
                Attempt same;
                same.outcome.kind = Outcome::unchanged;
                if (kept && kept->digest == current) same.outcome.validators = kept;
                return same;
            }
        }

        Result<std::unique_ptr<Replacement>> started = platform_.start_replacement(path);
        if (!started.ok())
            return failed("cannot write " + source.name + ": " + started.status().reason(), place.url, false);
        Replacement& replacement = *started.value();
        Result<std::unique_ptr<Md5>> digest = platform_.start_md5();
        if (!digest.ok()) return failed(digest.status().reason(), place.url, false);

        HttpRequest request = request_for(place.url);
        if (conditional) {
            request.if_none_match = kept->etag;
            request.if_modified_since = kept->last_modified;
        }
        FileBody body(replacement, *digest.value(), console_, source.name, platform_.monotonic_nanoseconds());
        Result<HttpResponse> got = client_.get(request, body);
        if (!got.ok()) return failed(got.status().reason(), place.url, true);
        const HttpResponse& response = got.value();
        Validators validators{place.url, response.etag, response.last_modified, {}};
        if (response.status == 304 && conditional) {
            Attempt same;
            same.outcome.kind = Outcome::unchanged;
            same.outcome.validators = kept;
            if (!response.etag.empty()) same.outcome.validators->etag = response.etag;
            if (!response.last_modified.empty()) same.outcome.validators->last_modified = response.last_modified;
            return same;
        }
        if (response.status != 200)
            return failed(status_reason(response.status), place.url, status_may_pass_later(response.status));
        if (response.content_length && response.body_bytes != *response.content_length) {
            return failed("the body ended after " + std::to_string(response.body_bytes) + " of " +
                              std::to_string(*response.content_length) + " bytes",
                          place.url, true);
        }

        if (checked && conditional) {
            bool may_pass_later = false;
            auto checksum = fetch_checksum(place.checksum_url, may_pass_later);
            if (!checksum.ok()) return failed(checksum.status().reason(), place.checksum_url, may_pass_later);
            std::tie(expected, checksum_text) = checksum.take();
        }
        Result<std::string> actual = digest.value()->finish();
        if (!actual.ok()) return failed(actual.status().reason(), place.url, false);
        validators.digest = actual.value();
        if (checked && actual.value() != expected) {
            // A file and its digest published a moment apart may pass on a later try.
            return failed(
                "checksum mismatch: the file's MD5 is " + actual.value() + ", its checksum file says " + expected,
                place.url, true);
        }
        Status finished = replacement.finish();
        if (!finished.ok()) return failed("cannot write " + source.name + ": " + finished.reason(), place.url, false);
        // A packed download is checked in the files it unpacks to; those go
        // in place before it, and it stays beside them, so that the next run
        // can tell from it whether anything changed.
        const Packing packing = packing_of(source.name);
        MemberFiles members(platform_, options_.directory);
        if (packing == Packing::none) {
            std::string refusal = refusal_of(replacement.new_file_path(), source.name);
            if (!refusal.empty()) return failed("quarnel would not read it: " + refusal, place.url, false);
        } else {
            Status unpacked = unpack(packing, source.name, replacement.new_file_path(), members);
            if (!unpacked.ok()) return failed(unpacked.reason(), place.url, false);
            for (const MemberFiles::Member& member : members.members) {
                std::string refusal = refusal_of(member.file->new_file_path(), member.name);
                if (!refusal.empty())
                    return failed("quarnel would not read " + member.name + ": " + refusal, place.url, false);
            }
        }

        // The file goes in place first, its checksum file after it: a run
        // stopped between the two leaves a pair that quarnel refuses, never
        // a file it takes unchecked.
        std::unique_ptr<Replacement> checksum_file;
        if (checked) {
            const std::string checksum_path = path + std::string(kChecksumExtension);
            Result<std::unique_ptr<Replacement>> made = platform_.start_replacement(checksum_path);
            Status written = made.ok() ? made.value()->write(checksum_text) : made.status();
            if (written.ok()) written = made.value()->finish();
            if (!written.ok())
                return failed("cannot write " + source.name + ".md5: " + written.reason(), place.url, false);
            checksum_file = made.take();
        }
        for (const MemberFiles::Member& member : members.members) {
            Status member_placed = member.file->put_in_place();
            if (!member_placed.ok())
                return failed("cannot put " + member.name + " in place: " + member_placed.reason(), place.url, false);
        }
        Status placed = replacement.put_in_place();
        if (!placed.ok())
            return failed("cannot put " + source.name + " in place: " + placed.reason(), place.url, false);
        if (checksum_file) {
            Status checksum_placed = checksum_file->put_in_place();
            if (!checksum_placed.ok()) {
                return failed("cannot put " + source.name + ".md5 in place: " + checksum_placed.reason(), place.url,
                              false);
            }
        }
        Attempt done;
        done.outcome.kind = Outcome::updated;
        done.outcome.bytes = response.body_bytes;
        done.outcome.checksum_checked = checked;
        if (!response.etag.empty() || !response.last_modified.empty()) done.outcome.validators = validators;
        return done;
    }

    Platform& platform_;
    HttpClient& client_;
    const FetchOptions& options_;
    FetchConsole& console_;
};

// Holds the directory for this run, waiting for another run's hold to go
// for as long as the options allow.
Result<std::unique_ptr<Claim>> claim_directory(Platform& platform, const FetchOptions& options) {
    const std::string state_path = joined(options.directory, kStateFile);
    const std::int64_t deadline = platform.monotonic_nanoseconds() + options.wait_seconds * kSecond;
    while (true) {
        Result<std::unique_ptr<Claim>> claim = platform.claim_output({state_path});
        if (claim.ok() || claim.status().reason() != kClaimedByAnotherRun) return claim;
        if (platform.monotonic_nanoseconds() >= deadline) return claim;
        platform.pause(kLockPoll);
    }
}

FetchState read_state(Platform& platform, const std::string& path) {
    const std::optional<std::string> text = read_small_file(platform, path, std::numeric_limits<std::size_t>::max());
    return text ? parse_state(*text) : FetchState{};
}

Status write_state(Platform& platform, const std::string& path, const FetchState& state) {
    return replace_file(platform, path, render_state(state));
}

}  // namespace

std::int64_t retry_pause_nanoseconds(unsigned retry) {
    if (retry == 0) return 0;
    return std::min<std::int64_t>(kSecond << std::min(retry - 1, 6u), 60 * kSecond);
}

int fetch_all(Platform& platform, HttpClient& client, const FetchOptions& options) {
    FetchConsole console(platform, options.quiet);
    const std::string shown_directory = options.directory.empty() ? std::string(".") : options.directory;
    Result<std::unique_ptr<Claim>> claim = claim_directory(platform, options);
    if (!claim.ok()) {
        if (claim.status().reason() == kClaimedByAnotherRun) {
            console.error("the directory " + shown_directory + " is locked: " + claim.status().reason() +
                          (options.wait_seconds > 0 ? " (waited " + std::to_string(options.wait_seconds) + " s)"
                                                    : " (--wait SECONDS waits for it)"));
        } else {
            console.error("cannot use the directory " + shown_directory + ": " + claim.status().reason());
        }
        return kSomeFailed;
    }

    // What a run killed before it put its files in place left behind.
    const std::string state_path = joined(options.directory, kStateFile);
    platform.remove_stale_replacement(state_path);
    for (const Source& source : options.sources) {
        const std::string path = joined(options.directory, source.name);
        if (packing_of(source.name) == Packing::zip) remove_stale_members(platform, options.directory, source.name);
        platform.remove_stale_replacement(path);
        platform.remove_stale_replacement(path + std::string(kChecksumExtension));
        if (packing_of(source.name) == Packing::gzip)
            platform.remove_stale_replacement(joined(options.directory, gzip_unpacked_name(source.name)));
    }

    const FetchState old_state = read_state(platform, state_path);
    auto kept_of = [&](const Source& source) -> std::optional<Validators> {
        auto it = old_state.find(source.name);
        if (it == old_state.end()) return std::nullopt;
        return it->second;
    };

    // The sources' own places first, the servers at once and each server's
    // sources one after the other; then the fallbacks of those that failed,
    // one source after the other, so that no server has two at once.
    std::vector<Outcome> outcomes(options.sources.size());
    std::vector<std::string> hosts;
    std::vector<std::vector<std::size_t>> groups;  // in the order of each host's first source
    for (std::size_t k = 0; k < options.sources.size(); ++k) {
        if (options.sources[k].places.empty()) continue;
        const std::string host = host_of(options.sources[k].places.front().url);
        auto known = std::find(hosts.begin(), hosts.end(), host);
        if (known == hosts.end()) {
            hosts.push_back(host);
            groups.emplace_back();
            known = hosts.end() - 1;
        }
        groups[static_cast<std::size_t>(known - hosts.begin())].push_back(k);
    }
    {
        SourceFetcher fetcher(platform, client, options, console);
        std::unique_ptr<Workers> workers =
            platform.workers(static_cast<unsigned>(std::max<std::size_t>(groups.size(), 1)));
        workers->share_out(groups.size(), [&](std::size_t group) {
            for (std::size_t k : groups[group])
                outcomes[k] = fetcher.fetch(options.sources[k], kept_of(options.sources[k]), 0, 1);
        });
        for (std::size_t k = 0; k < options.sources.size(); ++k) {
            const Source& source = options.sources[k];
            if (outcomes[k].kind != Outcome::failed || source.places.size() < 2) continue;
            Outcome fallback = fetcher.fetch(source, kept_of(source), 1, source.places.size());
            if (fallback.kind != Outcome::failed) outcomes[k] = std::move(fallback);
        }
    }

    console.clear_progress();
    FetchState new_state = old_state;
    int updated = 0, unchanged = 0, failures = 0;
    bool state_failed = false;
    for (std::size_t k = 0; k < options.sources.size(); ++k) {
        const Source& source = options.sources[k];
        const Outcome& outcome = outcomes[k];
        switch (outcome.kind) {
            case Outcome::updated:
                ++updated;
                console.line(" + " + source.name + "   Downloaded " +
                             grouped_number(static_cast<std::int64_t>(outcome.bytes)) + " bytes" +
                             (outcome.checksum_checked ? " (checksum good)" : " (no checksum)"));
                break;
            case Outcome::unchanged:
                ++unchanged;
                console.line(" + " + source.name + "   Unchanged");
                break;
            case Outcome::failed:
                ++failures;
                console.source_error(source.name, outcome.reason, outcome.url);
                continue;
        }
        if (outcome.validators)
            new_state[source.name] = *outcome.validators;
        else
            new_state.erase(source.name);
    }
    if (new_state != old_state) {
        Status written = write_state(platform, state_path, new_state);
        if (!written.ok()) {
            console.error("cannot write " + std::string(kStateFile) + ": " + written.reason());
            state_failed = true;
        }
    }
    console.line(std::to_string(updated) + " updated, " + std::to_string(unchanged) + " unchanged, " +
                 std::to_string(failures) + " failed");
    return failures > 0 || state_failed ? kSomeFailed : kAllFetched;
}

}  // namespace quarnel::fetch
