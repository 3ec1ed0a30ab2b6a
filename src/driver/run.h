#pragma once

#include "platform/platform.h"

namespace quarnel {

// One whole run of the tool on the given platform: reads the command text,
// converts the input files into block records held in memory, consolidates
// the blocks and replaces GEOLOC.DAT (and COUNTRY.LST) in one step each.
// Returns the exit status: 0 on success, the only status after which the
// output files have changed; 1 when a mask names GEOLOC.DAT itself or an
// option is unknown or its value missing or bad; 2 when no input was found, an input failed (a mask
// beside others that matched no file counts as one), no block was found, an
// output file could not be written, or memory ran out.
// When standard output cannot be written, "quarnel: cannot write the output
// (" + reason + ")" goes to standard error and a run that would end with 0
// ends with 2; the old files are kept when the failure came before the new
// ones were put in place, the only case in which a status of 2 follows
// changed files (the lines after the renames could not be told).
int run(Platform& platform);

}  // namespace quarnel
