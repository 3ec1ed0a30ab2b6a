#include "table_tool/export_files.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "table_tool/export_mmdb.h"
#include "table_tool/export_text.h"

namespace quarnel::table_tool {
namespace {

class ReplacementSink final : public TextSink {
public:
    explicit ReplacementSink(Replacement& replacement) : replacement_(replacement) {}

protected:
    Status write(std::string_view bytes) override { return replacement_.write(bytes); }

private:
    Replacement& replacement_;
};

Status cannot_write(const std::string& path, const Status& failure) {
    return Status::failure("cannot write " + path + " (" + failure.reason() + ")");
}

// A file written in full beside its place and not yet put there.
struct WrittenFile {
    std::string path;
    std::unique_ptr<Replacement> replacement;
};

template <typename Render>
Result<WrittenFile> write_beside(Platform& platform, const std::string& path, Render render) {
    Result<std::unique_ptr<Replacement>> started = platform.start_replacement(path);
    if (!started.ok()) return cannot_write(path, started.status());
    std::unique_ptr<Replacement> replacement = started.take();
    ReplacementSink sink(*replacement);
    render(sink);
    Status written = sink.finish();
    if (written.ok()) written = replacement->finish();
    if (!written.ok()) return cannot_write(path, written);
    return WrittenFile{path, std::move(replacement)};
}

Status put_in_place(WrittenFile& file) {
    Status placed = file.replacement->put_in_place();
    return placed.ok() ? placed : cannot_write(file.path, placed);
}

// The MaxMind DB file is written in pieces of this many bytes.
constexpr std::size_t kMmdbPiece = 256 << 10;

// The most files that wait for the disk at once.
constexpr std::size_t kWaitingThreads = 64;

Status write_cidr_folder(Platform& platform, Workers& workers, const ExportTable& table, const std::string& path) {
    Status made = platform.make_directory(path);
    if (!made.ok()) return cannot_write(path, made);
    std::vector<WrittenFile> written;
    std::vector<std::string> stale;
    Status failed;
    for_each_family(table, [&](Family family, const auto& blocks) {
        if (!failed.ok()) return;
        const std::string folder = path + "/" + (family == Family::ipv4 ? "ipv4" : "ipv6");
        FileList before = platform.find_files(folder + "/*.cidr");
        std::set<std::string> names;
        if (!blocks.empty()) {
            made = platform.make_directory(folder);
            if (!made.ok()) {
                failed = cannot_write(folder, made);
                return;
            }
        }
        CountryIndex index = index_by_country(blocks, table.countries.size());
        std::vector<CountryPiece> pieces = country_pieces(index, kPieceBlocks);
        WrittenFile file;
        std::unique_ptr<ReplacementSink> sink;
        render_pieces(
            workers, pieces.size(),
            [&](std::size_t k, std::string& text) { append_cidr_lines(text, family, blocks, index, pieces[k]); },
            [&](std::size_t k, std::string& text) {
                const CountryPiece& piece = pieces[k];
                if (!failed.ok()) return;
                if (piece.opens) {
                    std::string name = lower_case(table.countries[piece.country]) + ".cidr";
                    file.path = folder + "/" + name;
                    names.insert(std::move(name));
                    Result<std::unique_ptr<Replacement>> started = platform.start_replacement(file.path);
                    if (!started.ok()) {
                        failed = cannot_write(file.path, started.status());
                        return;
                    }
                    file.replacement = started.take();
                    sink = std::make_unique<ReplacementSink>(*file.replacement);
                }
                sink->add(text);
                if (!piece.closes) return;
                Status done = sink->finish();
                sink.reset();
                if (!done.ok()) {
                    failed = cannot_write(file.path, done);
                    return;
                }
                written.push_back(std::move(file));
                file = WrittenFile{};
            });
        for (const std::string& name : before.names)
            if (names.count(name) == 0) stale.push_back(before.directory + name);
    });
    if (!failed.ok()) return failed;
    // Each file's flush to the disk and its rename wait for the disk: the
    // files wait together, on more threads than there are processors.
    std::unique_ptr<Workers> waiting =
        platform.workers(static_cast<unsigned>(std::clamp<std::size_t>(written.size(), 1, kWaitingThreads)));
    std::vector<Status> outcomes(written.size());
    waiting->share_out(written.size(), [&](std::size_t k) {
        Status finished = written[k].replacement->finish();
        outcomes[k] = finished.ok() ? Status::success() : cannot_write(written[k].path, finished);
    });
    for (const Status& outcome : outcomes)
        if (!outcome.ok()) return outcome;
    waiting->share_out(written.size(), [&](std::size_t k) { outcomes[k] = put_in_place(written[k]); });
    for (const Status& outcome : outcomes)
        if (!outcome.ok()) return outcome;
    for (const std::string& file : stale) {
        Status removed = platform.remove_file(file);
        if (!removed.ok()) return Status::failure("cannot remove " + file + " (" + removed.reason() + ")");
    }
    return Status::success();
}

}  // namespace

bool export_format_named(std::string_view name, ExportFormat& format) {
    static constexpr std::pair<std::string_view, ExportFormat> kNames[] = {
        {"mmdb", ExportFormat::mmdb}, {"nft", ExportFormat::nft}, {"ipset", ExportFormat::ipset},
        {"cidr", ExportFormat::cidr}, {"csv", ExportFormat::csv},
    };
    for (const auto& [known, known_format] : kNames) {
        if (name != known) continue;
        format = known_format;
        return true;
    }
    return false;
}

std::string default_export_path(ExportFormat format) {
    switch (format) {
        case ExportFormat::mmdb:
            return "GEOLOC.mmdb";
        case ExportFormat::nft:
            return "GEOLOC.nft";
        case ExportFormat::ipset:
            return "GEOLOC.ipset";
        case ExportFormat::cidr:
            return "cidr";
        case ExportFormat::csv:
            break;
    }
    return "GEOLOC.csv";
}

Status write_export(Platform& platform, Workers& workers, ExportFormat format, const ExportTable& table,
                    const std::string& path, std::uint64_t build_epoch) {
    if (format == ExportFormat::cidr) return write_cidr_folder(platform, workers, table, path);
    std::string mmdb;
    if (format == ExportFormat::mmdb) {
        Result<std::string> built = mmdb_export(table, build_epoch, workers);
        if (!built.ok()) return built.status();
        mmdb = built.take();
    }
    Result<WrittenFile> file = write_beside(platform, path, [&](TextSink& sink) {
        switch (format) {
            case ExportFormat::mmdb:
                for (std::size_t at = 0; at < mmdb.size(); at += kMmdbPiece)
                    sink.add(std::string_view(mmdb).substr(at, kMmdbPiece));
                return;
            case ExportFormat::nft:
                return write_nft_export(table, workers, sink);
            case ExportFormat::ipset:
                return write_ipset_export(table, workers, sink);
            case ExportFormat::csv:
                return write_csv_export(table, workers, sink);
            case ExportFormat::cidr:
                return;
        }
    });
    if (!file.ok()) return file.status();
    return put_in_place(file.value());
}

}  // namespace quarnel::table_tool
