/*
 * Writes a table to disk in the chosen format without touching the files in place until the new
 * ones are complete. A single-file format is rendered into a replacement beside the target,
 * finished, and then put in place. The CIDR format makes a folder with one list per country and
 * family, and takes all its files through the same stages together: render, write, finish, put in
 * place, and lastly remove lists that no longer belong. Failures come back as a Status that names
 * the path, and a later stage starts only when the earlier one succeeded for every file.
 */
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

// Passes the bytes of a TextSink on to a replacement. It keeps only a reference, so the
// replacement must outlive it.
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

// Runs `render` on a sink and returns the finished replacement, which the caller still has to put
// in place. `render` reports nothing itself, so a failed write has to come out of sink.finish().
template <typename Render>
Result<WrittenFile> write_beside(Platform& platform, const std::string& path, Render render) {
    Result<std::unique_ptr<Replacement>> started = platform.start_replacement(path);
    if (!started.ok()) return cannot_write(path, started.status());
    std::unique_ptr<Replacement> replacement = started.take();
    ReplacementSink sink(*replacement);
    render(sink);
    Status written = sink.finish();
    // Finished only after the sink has handed over its last bytes without a failure.
    if (written.ok()) written = replacement->finish();
    if (!written.ok()) return cannot_write(path, written);
    return WrittenFile{path, std::move(replacement)};
}

Status put_in_place(WrittenFile& file) {
    Status placed = file.replacement->put_in_place();
    return placed.ok() ? placed : cannot_write(file.path, placed);
}

// Files are written in pieces of this many bytes: the system takes them
// faster than larger ones.
constexpr std::size_t kFilePiece = 256 << 10;

// The most files that wait for the disk at once.
constexpr std::size_t kWaitingThreads = 128;

// A CIDR list of one country: its text is rendered first, then the file is
// written beside its place, flushed to the disk, and put in its place.
struct ListFile {
    std::string path;
    std::vector<std::string> texts;  // the pieces of its text, in order
    std::unique_ptr<Replacement> replacement;
};

// Runs on several threads at once, each with a ListFile of its own, so it needs no lock. The
// replacement stays in the list for the later stages.
Status write_list(Platform& platform, ListFile& list) {
    Result<std::unique_ptr<Replacement>> started = platform.start_replacement(list.path);
    if (!started.ok()) return cannot_write(list.path, started.status());
    list.replacement = started.take();
    Status written;
    for (const std::string& text : list.texts)
        for (std::size_t at = 0; at < text.size() && written.ok(); at += kFilePiece)
            written = list.replacement->write(std::string_view(text).substr(at, kFilePiece));
    // Swapping with an empty vector frees the memory, which clear() need not do, so text already
    // written does not pile up while other lists are still being written.
    std::vector<std::string>().swap(list.texts);
    return written.ok() ? written : cannot_write(list.path, written);
}

Status write_cidr_folder(Platform& platform, Workers& workers, const ExportTable& table, const std::string& path) {
    Status made = platform.make_directory(path);
    if (!made.ok()) return cannot_write(path, made);
    std::vector<ListFile> lists;
    std::vector<std::string> stale;
    Status failed;
    for_each_family(table, [&](Family family, const auto& blocks) {
        // The walk over the families cannot be broken off from in here, so a failure in one family
        // turns the next call into a no-op.
        if (!failed.ok()) return;
        const std::string folder = path + "/" + (family == Family::ipv4 ? "ipv4" : "ipv6");
        // Listed before any new file is started, so the names are those of earlier lists only.
        FileList before = platform.find_files(folder + "/*.cidr");
        // A family without blocks gets no new folder, but lists found in an existing one still
        // count as stale below.
        if (!blocks.empty()) {
            made = platform.make_directory(folder);
            if (!made.ok()) {
                failed = cannot_write(folder, made);
                return;
            }
        }
        CountryIndex index = index_by_country(blocks, table.countries.size());
        std::vector<CountryPiece> pieces = country_pieces(index, kPieceBlocks);
        std::set<std::string> names;
        // Maps a country's number to its place in `lists`, which holds both families. Countries
        // without blocks keep a meaningless 0, so a piece must belong to a country that has
        // blocks.
        std::vector<std::size_t> list_of(table.countries.size(), 0);
        for (std::size_t country = 0; country < table.countries.size(); ++country) {
            if (index.count(country) == 0) continue;
            std::string name = lower_case(table.countries[country]) + ".cidr";
            list_of[country] = lists.size();
            lists.push_back(ListFile{folder + "/" + name, {}, nullptr});
            names.insert(std::move(name));
        }
        render_pieces(
            workers, pieces.size(),
            [&](std::size_t k, std::string& text) { append_cidr_lines(text, family, blocks, index, pieces[k]); },
            [&](std::size_t k, std::string& text) {
                // A country's text may span several pieces. They are appended as they are handed
                // on, so the order of lines in the file rests on that order.
                lists[list_of[pieces[k].country]].texts.push_back(std::move(text));
            });
        for (const std::string& name : before.names)
            if (names.count(name) == 0) stale.push_back(before.directory + name);
    });
    if (!failed.ok()) return failed;
    // One slot per list lets the threads store results without a lock; the error returned is then
    // the first in list order, not the first in time.
    std::vector<Status> outcomes(lists.size());
    workers.share_out(lists.size(), [&](std::size_t k) { outcomes[k] = write_list(platform, lists[k]); });
    for (const Status& outcome : outcomes)
        if (!outcome.ok()) return outcome;
    // Each file's flush to the disk and its rename wait for the disk: the
    // files wait together, on more threads than there are processors. Once
    // all are written, one flush of the file system's journal serves many.
    std::unique_ptr<Workers> waiting =
        platform.workers(static_cast<unsigned>(std::clamp<std::size_t>(lists.size(), 1, kWaitingThreads)));
    // Every file is finished before the first is put in place, so a failure here leaves the
    // earlier lists as they were.
    waiting->share_out(lists.size(), [&](std::size_t k) {
        Status finished = lists[k].replacement->finish();
        outcomes[k] = finished.ok() ? finished : cannot_write(lists[k].path, finished);
    });
    for (const Status& outcome : outcomes)
        if (!outcome.ok()) return outcome;
    waiting->share_out(lists.size(), [&](std::size_t k) {
        Status placed = lists[k].replacement->put_in_place();
        outcomes[k] = placed.ok() ? placed : cannot_write(lists[k].path, placed);
    });
    for (const Status& outcome : outcomes)
        if (!outcome.ok()) return outcome;
    // Old lists go last, when all new ones are in place; an earlier failure returns before
    // anything is removed.
    for (const std::string& file : stale) {
        Status removed = platform.remove_file(file);
        if (!removed.ok()) return Status::failure("cannot remove " + file + " (" + removed.reason() + ")");
    }
    return Status::success();
}

}  // namespace

// Matches the exact lower-case name; for an unknown name `format` keeps its value.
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

// For cidr this names a folder, for the other formats a file.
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
        // Built in full before a replacement is started, so a failed build leaves no file begun.
        // Only this format uses build_epoch.
        Result<std::string> built = mmdb_export(table, build_epoch, workers);
        if (!built.ok()) return built.status();
        mmdb = built.take();
    }
    Result<WrittenFile> file = write_beside(platform, path, [&](TextSink& sink) {
        switch (format) {
            case ExportFormat::mmdb:
                for (std::size_t at = 0; at < mmdb.size(); at += kFilePiece)
                    sink.add(std::string_view(mmdb).substr(at, kFilePiece));
                return;
            case ExportFormat::nft:
                return write_nft_export(table, workers, sink);
            case ExportFormat::ipset:
                return write_ipset_export(table, workers, sink);
            case ExportFormat::csv:
                return write_csv_export(table, workers, sink);
            // Already handled at the top; the case is here so that the switch names each format.
            case ExportFormat::cidr:
                return;
        }
    });
    if (!file.ok()) return file.status();
    return put_in_place(file.value());
}

}  // namespace quarnel::table_tool
