#pragma once

// The MaxMind DB file (format 2.0) of the tables: an IPv6 search tree with
// the IPv4 addresses under ::/96, reached as well through ::ffff:0:0/96 and
// 2002::/16, and for each country the record {"country": {"iso_code": CC}}.
// The addresses of those three prefixes answer as the IPv4 address in their
// last 32 bits (::/96, ::ffff:0:0/96) or in the 32 bits after the first 16
// (2002::/16) does: IPv6 blocks there are left out, and of an IPv6 block
// that reaches into them only the rest is kept.

#include <cstdint>
#include <string>

#include "platform/workers.h"
#include "table_tool/export_table.h"

namespace quarnel::table_tool {

inline constexpr const char* kMmdbDatabaseType = "Quarnel-Country";

// The smallest record size, 24, 28 or 32 bits, whose records can hold every
// value of a tree of `node_count` nodes and a data section of `data_bytes`
// bytes; 0 when none can.
int mmdb_record_size(std::uint64_t node_count, std::uint64_t data_bytes);

// The bytes of the file; `build_epoch` is the build time it states, in
// seconds from 1970-01-01 UTC. The same table and time give the same bytes.
// Fails when the tree is too large for the largest record size.
// The tree is built in parts on the workers.
Result<std::string> mmdb_export(const ExportTable& table, std::uint64_t build_epoch, Workers& workers);

}  // namespace quarnel::table_tool
