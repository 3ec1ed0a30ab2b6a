#pragma once

// Writing the exports: each file is written beside the one it replaces and
// renamed over it once complete, so that a consumer reading it meanwhile
// sees last night's file or tonight's, never a part.

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "table_tool/export_table.h"

namespace quarnel::table_tool {

// The formats, in the order the help names them.
enum class ExportFormat { mmdb, nft, ipset, cidr, csv };

// The format a name ("mmdb", "nft", ...) stands for; false for any other name.
bool export_format_named(std::string_view name, ExportFormat& format);
// Where the export goes when --out does not say: a file (a folder for cidr)
// in the current directory.
std::string default_export_path(ExportFormat format);

// Writes the export of `table` to `path`, a file, or for cidr a folder that
// gets a folder per family ("ipv4", "ipv6") of one "cc.cidr" file per
// country; files of countries the table no longer has are removed from it.
// `build_epoch` is the time a MaxMind DB file states. The work is shared
// out on `workers`. On failure, the reason with the file it concerns; no
// file is left half written.
Status write_export(Platform& platform, Workers& workers, ExportFormat format, const ExportTable& table,
                    const std::string& path, std::uint64_t build_epoch);

}  // namespace quarnel::table_tool
