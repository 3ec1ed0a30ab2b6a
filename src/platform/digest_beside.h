#pragma once

// A digest whose hashing goes on beside the code that feeds it.

#include <memory>

#include "platform/platform.h"
#include "platform/workers.h"

namespace quarnel {

// `digest` (a plain one, from Platform::start_md5()) behind a digest that
// gathers the bytes into large blocks and hands each full block to a job
// of `workers`, which hashes it while the caller goes on; a few blocks wait
// at most, so that memory stays bounded when hashing falls behind. Without
// a job (none can be started) the blocks are hashed on the caller's thread.
// finish() waits for the job and tells what it threw. The digest must be
// gone before `workers`.
std::unique_ptr<Md5> digest_beside(Workers& workers, std::unique_ptr<Md5> digest);

}  // namespace quarnel
