#include "output/country_list.h"

#include <string>

namespace quarnel {

Status write_country_list_file(Replacement& list_file, std::string_view country_codes) {
    std::string line(country_codes);
    line += "\r\n";
    Status status = list_file.write(line);
    if (status.ok()) status = list_file.finish();
    return status;
}

namespace {

// The first line of the file: up to the first CR or Ctrl-Z, or the end. A
// file that cannot be opened or read reads as an empty line.
std::string read_first_line(Platform& platform, std::string_view path) {
    Result<std::unique_ptr<File>> opened = platform.open(path, OpenMode::read);
    if (!opened.ok()) return {};
    std::unique_ptr<File> file = opened.take();
    std::string line;
    char buffer[4096];
    for (;;) {
        Result<std::size_t> n = file->read(buffer, sizeof buffer);
        if (!n.ok() || n.value() == 0) break;
        std::string_view chunk(buffer, n.value());
        std::size_t stop = chunk.find_first_of("\r\x1a");
        line.append(chunk.substr(0, stop));
        if (stop != std::string_view::npos) break;
    }
    ignore_failure(file->close(), "the file was only read, and its line is in hand");
    return line;
}

}  // namespace

bool country_list_outdated(Platform& platform, std::string_view path, std::string_view country_codes) {
    if (!platform.is_plain_file(path)) return false;
    std::string line = read_first_line(platform, path);
    std::size_t first = line.find_first_not_of(' ');
    std::string_view trimmed;
    if (first != std::string::npos)
        trimmed = std::string_view(line).substr(first, line.find_last_not_of(' ') - first + 1);
    return trimmed != country_codes;
}

}  // namespace quarnel
