#pragma once

// Downloads that come packed: a gzip body is one file, a zip body holds the
// country CSV files. Both are unpacked as they are read, never whole in memory.

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/status.h"

namespace quarnel {

// How a downloaded body is packed, by its file name's ending (".gz", ".zip",
// in any case); everything else is a plain file.
enum class Packing { none, gzip, zip };
Packing packing_of(std::string_view name);

// The name that a gzip body named `name` is unpacked under: without ".gz".
std::string gzip_unpacked_name(std::string_view name);

// Where unpacked files go, one after another: start(), its bytes, finish().
// A failure of any of them stops the unpacking with that failure. When the
// unpacking fails, every file it started is to be thrown away: a file may
// have been cut where the archive broke.
class UnpackedFiles {
public:
    virtual ~UnpackedFiles() = default;
    // A file begins. `name` is a bare file name: no directory part, not ".",
    // "..", hidden or with a drive.
    virtual Status start(const std::string& name) = 0;
    virtual Status write(std::string_view bytes) = 0;
    virtual Status finish() = 0;
};

// Unpacks the body read from `packed` (named `name`, as its URL ends) into
// `out`: a gzip body as the one file gzip_unpacked_name(name), every member
// of a zip body whose name ends in ".csv" (any case) under its own base name.
// Fails, saying why, for a corrupt or cut archive, a zip without a CSV member,
// a member whose name would be unsafe or twice the same, and a failed read.
// Packing::none is a mistake of the caller and fails.
Status unpack_body(Packing packing, std::string_view name, File& packed, UnpackedFiles& out);

}  // namespace quarnel
