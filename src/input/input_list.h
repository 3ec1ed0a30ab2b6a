#pragma once

// The input files of a run: the files that each mask matched, in turn.

#include <string>
#include <vector>

#include "platform/platform.h"

namespace quarnel {

struct InputFile {
    std::string directory;  // put before the name to reach the file (FileList::directory)
    std::string name;       // the bare name; empty when `mask` matched no file
    std::string mask;       // the mask that found it
};

// One mask and the files it matched.
struct MaskMatch {
    std::string mask;
    FileList files;
};

// The files of each mask in the order of the masks, each mask's in the file
// system's order. A checksum file is never an input, and a file that an
// earlier mask found (the same name in the same directory) is left out; a
// mask that matched no other file stands in its place as an entry without a
// name. Empty when no mask matched any file.
std::vector<InputFile> list_input_files(std::vector<MaskMatch> matches);

}  // namespace quarnel
