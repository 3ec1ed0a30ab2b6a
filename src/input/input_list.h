#pragma once

// The input files of a run: the files that each mask matched, in turn.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace quarnel {

// One input file. The directory and the mask are shared by all the files a
// mask found: a run may read many thousands of files, each of which then
// costs little more than its name.
struct InputFile {
    InputFile(std::string directory, std::string name, std::string mask)
        : InputFile(std::make_shared<const std::string>(std::move(directory)), std::move(name),
                    std::make_shared<const std::string>(std::move(mask))) {}
    InputFile(std::shared_ptr<const std::string> directory, std::string name, std::shared_ptr<const std::string> mask)
        : name(std::move(name)), directory_(std::move(directory)), mask_(std::move(mask)) {}

    // Put before the name to reach the file (FileList::directory).
    const std::string& directory() const { return *directory_; }
    // The mask that found it.
    const std::string& mask() const { return *mask_; }

    std::string name;  // the bare name; empty when the mask matched no file

private:
    std::shared_ptr<const std::string> directory_;
    std::shared_ptr<const std::string> mask_;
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
