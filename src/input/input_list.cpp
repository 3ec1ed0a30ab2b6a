/*
 * Turns the matches of each mask into one flat list of input files, dropping checksum files and
 * files already listed.
 */
#include "input/input_list.h"

#include <memory>
#include <set>
#include <utility>

#include "input/checksum_files.h"

namespace quarnel {

std::vector<InputFile> list_input_files(std::vector<MaskMatch> matches) {
    std::vector<InputFile> inputs;
    std::set<std::pair<std::string, std::string>> seen;  // directory identity, name
    bool any_found = false;
    for (auto& [mask, list] : matches) {
        std::erase_if(list.names, is_checksum_name);
        if (list.names.empty()) {
            inputs.push_back(InputFile{std::string(), std::string(), std::move(mask)});
            continue;
        }
        // A mask whose names were all seen before still counts as matched and gets no nameless
        // entry.
        any_found = true;
        auto directory = std::make_shared<const std::string>(std::move(list.directory));
        auto shared_mask = std::make_shared<const std::string>(std::move(mask));
        for (std::string& name : list.names) {
            if (!seen.emplace(list.directory_identity, name).second) continue;
            inputs.push_back(InputFile{directory, std::move(name), shared_mask});
        }
    }
    // Entries without a name are kept only beside at least one real file.
    if (!any_found) inputs.clear();
    return inputs;
}

}  // namespace quarnel
