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

void report_country_list_written(Console& console) {
    console.line("Writing " + std::string(kCountryListFile) + " ...");
    console.line(" + This file holds the master country code list.");
    console.line(" + You can use this list in your DENYZONE.CTL file.");
}

namespace {

// The first line of the file: up to the first CR or Ctrl-Z, or the end. A
// file that cannot be opened or read reads as an empty line.
std::string read_first_line(Platform& platform) {
    Result<std::unique_ptr<File>> opened = platform.open(kCountryListFile, OpenMode::read);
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
    file->close();
    return line;
}

}  // namespace

void check_country_list_file(Platform& platform, Console& console, std::string_view country_codes) {
    if (!platform.is_plain_file(kCountryListFile)) return;
    std::string line = read_first_line(platform);
    std::size_t first = line.find_first_not_of(' ');
    std::string_view trimmed;
    if (first != std::string::npos) trimmed = std::string_view(line).substr(first, line.find_last_not_of(' ') - first + 1);
    if (trimmed == country_codes) return;
    console.line("Checking " + std::string(kCountryListFile) + " ...");
    console.line(" + Outdated information found! Use the /C command line switch to update.");
}

}  // namespace quarnel
