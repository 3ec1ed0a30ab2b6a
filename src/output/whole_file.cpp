/*
 * Reads and replaces whole files through the platform, handing each failure back as a value: a
 * status when replacing, an empty optional when reading.
 */
#include "output/whole_file.h"

#include <memory>

namespace quarnel {

Status replace_file(Platform& platform, std::string_view path, std::string_view bytes) {
    Result<std::unique_ptr<Replacement>> started = platform.start_replacement(path);
    if (!started.ok()) return started.status();
    std::unique_ptr<Replacement> file = started.take();
    Status status = file->write(bytes);
    // The first failing step skips the rest, so a failed write or finish never reaches
    // put_in_place().
    if (status.ok()) status = file->finish();
    if (status.ok()) status = file->put_in_place();
    return status;
}

std::optional<std::string> read_small_file(Platform& platform, std::string_view path, std::size_t limit) {
    if (!platform.is_plain_file(path)) return std::nullopt;
    Result<std::unique_ptr<File>> opened = platform.open(path, OpenMode::read_shared);
    if (!opened.ok()) return std::nullopt;
    std::unique_ptr<File> file = opened.take();
    std::string text;
    char buffer[4096];
    for (;;) {
        Result<std::size_t> n = file->read(buffer, sizeof buffer);
        if (!n.ok()) return std::nullopt;
        if (n.value() == 0) break;
        text.append(buffer, n.value());
        // Checked after each read, so at most 4096 bytes over the limit are held; a file of
        // exactly `limit` bytes passes.
        if (text.size() > limit) return std::nullopt;
    }
    ignore_failure(file->close(), "the file was only read, and its text is in hand");
    return text;
}

}  // namespace quarnel
