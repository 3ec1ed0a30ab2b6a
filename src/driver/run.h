#pragma once

#include "platform/platform.h"

namespace quarnel {

// One whole run of the tool on the given platform: reads the command text,
// converts the input files into the staging file GEOLOC.DAT, consolidates
// the blocks and writes GEOLOC.DAT (and COUNTRY.LST). Returns the exit
// status: 0 on success, 1 when the mask names GEOLOC.DAT itself, 2 when a
// file could not be read or written, or memory ran out.
int run(Platform& platform);

}  // namespace quarnel
