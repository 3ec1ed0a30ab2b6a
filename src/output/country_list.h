#pragma once

// COUNTRY.LST: one line, the country code list, then CR LF.

#include <string_view>

#include "driver/console.h"
#include "platform/platform.h"

namespace quarnel {

inline constexpr std::string_view kCountryListFile = "COUNTRY.LST";

// Replaces COUNTRY.LST with the list and reports it on the console.
Status write_country_list_file(Platform& platform, Console& console, std::string_view country_codes);

// Warns on the console when an existing COUNTRY.LST holds another list.
// Never changes the file.
void check_country_list_file(Platform& platform, Console& console, std::string_view country_codes);

}  // namespace quarnel
