/*
 * Unpacks a gzip or zip body into files handed to an UnpackedFiles receiver. For gzip, a loop
 * reads the packed file and feeds zlib; for zip, libarchive pulls the bytes itself through read
 * and seek callbacks that share one ArchiveSource. Both go through fixed-size buffers, and for
 * each output file the receiver sees start, then writes, then finish. An error returns at once
 * without finishing the current file, though zip members before it may already be finished.
 * Without libarchive, zip bodies fail before a file is started.
 */
#include "fetch/unpack.h"

#include <zlib.h>

#include <memory>
#include <set>
#include <vector>

#ifndef QUARNEL_NO_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

namespace quarnel {
namespace {

constexpr std::size_t kReadSize = 1 << 16;
constexpr std::size_t kUnpackedSize = 1 << 18;

// Only `name` is folded, and only its ASCII letters, so `ending` must be given in lower case.
bool ends_with_folded(std::string_view name, std::string_view ending) {
    if (name.size() < ending.size()) return false;
    const std::string_view tail = name.substr(name.size() - ending.size());
    for (std::size_t i = 0; i < ending.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i]) return false;
    }
    return true;
}

// A name that stays in the directory it is written to, whatever the system:
// no separators, no drive, not "." or "..", not hidden (the fetch's own
// temporary and state files are), no control characters.
bool is_safe_name(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (const char c : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // names would be refused as control characters.
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    return true;
}

Status unpack_gzip(std::string_view name, File& packed, UnpackedFiles& out) {
    const std::string unpacked = gzip_unpacked_name(name);
    // Checked before zlib is set up or a file is started. A body named just ".gz" has an empty
    // unpacked name and ends here.
    if (!is_safe_name(unpacked)) return Status::failure("no safe file name to unpack " + std::string(name) + " under");
    z_stream stream{};
    // 16 + the largest window: gzip headers only, not raw zlib data.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return Status::failure("cannot start unpacking gzip data");
    // Made only after inflateInit2 succeeded; from here on every return frees zlib's state.
    std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&stream, inflateEnd);
    if (Status started = out.start(unpacked); !started.ok()) return started;

    std::vector<char> input(kReadSize), output(kUnpackedSize);
    bool any_input = false;
    bool member_ended = false;
    for (;;) {
        // More is read only when zlib has used up the last input. While input is left, the loop
        // just empties the output buffer and goes on.
        if (stream.avail_in == 0) {
            Result<std::size_t> got = packed.read(input.data(), input.size());
            if (!got.ok()) return got.status();
            if (got.value() == 0) break;
            any_input = true;
            stream.next_in = reinterpret_cast<Bytef*>(input.data());
            stream.avail_in = static_cast<uInt>(got.value());
        }
        // The reset waits until there is more input. At the true end of the body `member_ended`
        // therefore stays true, which the check after the loop relies on. Bytes after a member
        // that are not gzip fail as a bad header.
        if (member_ended) {
            // Another member follows the one that ended: gzip allows several, one after another.
            inflateReset(&stream);
            member_ended = false;
        }
        stream.next_out = reinterpret_cast<Bytef*>(output.data());
        stream.avail_out = static_cast<uInt>(output.size());
        const int code = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only means that no progress was possible with the buffers at hand; the next
        // round brings more input or ends the loop.
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
            return Status::failure(std::string("corrupt gzip data") +
                                   (stream.msg != nullptr ? std::string(" (") + stream.msg + ")" : std::string()));
        }
        const std::size_t made = output.size() - stream.avail_out;
        if (made > 0) {
            if (Status written = out.write(std::string_view(output.data(), made)); !written.ok()) return written;
        }
        if (code == Z_STREAM_END) member_ended = true;
    }
    if (!any_input) return Status::failure("an empty body, not gzip data");
    // Input that stops inside a member never reached Z_STREAM_END, even if all its data was
    // already written; finish() is then not called.
    if (!member_ended) return Status::failure("the gzip data ends early");
    return out.finish();
}

#ifndef QUARNEL_NO_LIBARCHIVE

// Hands the packed file to libarchive, which reads the zip's directory at its end.
struct ArchiveSource {
    File* file = nullptr;
    // Offset of the next read from the file's start, kept here to work out seeks relative to the
    // current place.
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    // libarchive is given a pointer into this buffer, so it must stay in place and unchanged until
    // the next read.
    std::vector<char> buffer = std::vector<char>(kReadSize);
    // The File's own error, kept because it says more than what libarchive reports after a failed
    // callback.
    Status failure;
};

la_ssize_t read_source(struct archive* archive, void* data, const void** bytes) {
    auto& source = *static_cast<ArchiveSource*>(data);
    Result<std::size_t> got = source.file->read(source.buffer.data(), source.buffer.size());
    if (!got.ok()) {
        source.failure = got.status();
        archive_set_error(archive, EIO, "%s", got.status().reason().c_str());
        return -1;
    }
    source.position += got.value();
    *bytes = source.buffer.data();
    // Zero tells libarchive that the file has ended; errors are negative.
    return static_cast<la_ssize_t>(got.value());
}

la_int64_t seek_source(struct archive* archive, void* data, la_int64_t offset, int whence) {
    auto& source = *static_cast<ArchiveSource*>(data);
    // Stays 0 for SEEK_SET. In a file of 1000 bytes, SEEK_END with offset -22 gives 978.
    la_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<la_int64_t>(source.position);
    if (whence == SEEK_END) base = static_cast<la_int64_t>(source.size);
    const la_int64_t target = base + offset;
    if (target < 0) return ARCHIVE_FATAL;
    if (Status moved = source.file->seek(static_cast<std::uint64_t>(target)); !moved.ok()) {
        source.failure = moved;
        archive_set_error(archive, EIO, "%s", moved.reason().c_str());
        return ARCHIVE_FATAL;
    }
    // Moved only after the seek succeeded, so it keeps matching the file.
    source.position = static_cast<std::uint64_t>(target);
    return target;
}

Status unpack_zip(File& packed, UnpackedFiles& out) {
    ArchiveSource source;
    source.file = &packed;
    Result<std::uint64_t> size = packed.size();
    if (!size.ok()) return size.status();
    source.size = size.value();
    // Declared after `source`, so it is freed first, while the callbacks' data still exists.
    std::unique_ptr<struct archive, int (*)(struct archive*)> archive(archive_read_new(), archive_read_free);
    if (!archive) return Status::failure("cannot start reading the zip archive");
    struct archive* a = archive.get();
    // Puts a failed read or seek before libarchive's message, so that an I/O error is not reported
    // as a corrupt archive.
    auto broken = [&](const char* what) {
        if (!source.failure.ok()) return source.failure;
        const char* reason = archive_error_string(a);
        return Status::failure(std::string(what) + (reason != nullptr ? std::string(": ") + reason : std::string()));
    };
    // Only the zip format is enabled; other archive formats fail to open. The callbacks must be
    // set before archive_read_open1, which already uses them.
    archive_read_support_format_zip(a);
    archive_read_set_read_callback(a, read_source);
    archive_read_set_seek_callback(a, seek_source);
    archive_read_set_callback_data(a, &source);
    if (archive_read_open1(a) != ARCHIVE_OK) return broken("not a zip archive");

    std::set<std::string> names;
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int code = archive_read_next_header(a, &entry);
        if (code == ARCHIVE_EOF) break;
        // libarchive's error codes are negative and fall with severity: a member with a mere
        // warning is still read.
        if (code < ARCHIVE_WARN) return broken("corrupt zip archive");
        // Directories and symbolic links are passed over, even a link whose name ends in ".csv".
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        const char* path = archive_entry_pathname(entry);
        if (path == nullptr || !ends_with_folded(path, ".csv")) continue;
        std::string_view whole = path;
        // Both kinds of slash are cut on every system: "../../outside.csv" becomes "outside.csv".
        // "C:evil.csv" has none, keeps its colon and is refused below.
        const std::size_t cut = whole.find_last_of("/\\");
        const std::string base(cut == std::string_view::npos ? whole : whole.substr(cut + 1));
        if (!is_safe_name(base))
            return Status::failure("the zip archive's member " + std::string(whole) + " has an unsafe name");
        // Folders are dropped, so "a/same.csv" and "b/same.csv" would land on one file. The
        // comparison is case-sensitive.
        if (!names.insert(base).second) return Status::failure("the zip archive holds two members named " + base);
        if (Status started = out.start(base); !started.ok()) return started;
        std::vector<char> output(kUnpackedSize);
        for (;;) {
            const la_ssize_t made = archive_read_data(a, output.data(), output.size());
            if (made == 0) break;
            // Any negative result ends the unpacking, warnings included, unlike for headers.
            if (made < 0) return broken(("corrupt zip member " + std::string(whole)).c_str());
            if (Status written = out.write(std::string_view(output.data(), static_cast<std::size_t>(made)));
                !written.ok()) {
                return written;
            }
        }
        if (Status finished = out.finish(); !finished.ok()) return finished;
    }
    // Only regular CSV members get into `names`, so an archive full of other files fails too.
    if (names.empty()) return Status::failure("no .csv member in the zip archive");
    return Status::success();
}

#else

Status unpack_zip(File&, UnpackedFiles&) {
    return Status::failure("unpacking .zip files is not supported in this build");
}

#endif

}  // namespace

Packing packing_of(std::string_view name) {
    // Just the last ending counts: "x.tar.gz" is gzip and unpacks to "x.tar", while "x.gz.md5" is
    // not packed.
    if (ends_with_folded(name, ".gz")) return Packing::gzip;
    if (ends_with_folded(name, ".zip")) return Packing::zip;
    return Packing::none;
}

std::string gzip_unpacked_name(std::string_view name) {
    if (ends_with_folded(name, ".gz")) name.remove_suffix(3);
    return std::string(name);
}

Status unpack_body(Packing packing, std::string_view name, File& packed, UnpackedFiles& out) {
    switch (packing) {
        case Packing::gzip:
            return unpack_gzip(name, packed, out);
        case Packing::zip:
            return unpack_zip(packed, out);
        // Leaves the switch for the failure below, so a plain file is never copied through here.
        case Packing::none:
            break;
    }
    return Status::failure("not a packed body: " + std::string(name));
}

}  // namespace quarnel
