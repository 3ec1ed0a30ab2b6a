#pragma once

// COUNTRY.LST: one line, the country code list, then CR LF.

#include <string_view>

#include "console/console.h"
#include "platform/platform.h"

namespace quarnel {

inline constexpr std::string_view kCountryListFile = "COUNTRY.LST";

// Writes the list as the new COUNTRY.LST and finishes it; putting it in
// place is the caller's.
Status write_country_list_file(Replacement& list_file, std::string_view country_codes);
// The console lines that tell that COUNTRY.LST was written.
void report_country_list_written(Console& console);

// Warns on the console when an existing COUNTRY.LST holds another list.
// Never changes the file.
void check_country_list_file(Platform& platform, Console& console, std::string_view country_codes);

}  // namespace quarnel
