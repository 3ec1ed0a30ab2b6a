#pragma once

// COUNTRY.LST: one line, the country code list, then CR LF.

#include <string_view>

#include "platform/platform.h"

namespace quarnel {

inline constexpr std::string_view kCountryListFile = "COUNTRY.LST";

// Writes the list as the new COUNTRY.LST and finishes it; putting it in
// place is the caller's.
Status write_country_list_file(Replacement& list_file, std::string_view country_codes);
// True when an existing COUNTRY.LST at `path` holds another list than
// `country_codes` (its first line, blanks around it ignored). Never changes
// the file.
bool country_list_outdated(Platform& platform, std::string_view path, std::string_view country_codes);

}  // namespace quarnel
