// The image of a load or verify command, read and judged with the command's options before
// any board is touched: the same for one board and for many.
#pragma once

#include <string>

#include "hostloader/cli/CliOptions.h"
#include "hostloader/engine/LoadableImage.h"

namespace romlift {

// False with *error (romlift-cli's exit status 2) for an image that cannot be loaded as the
// options say: one ReadLoadableImage refuses, a raw image without --base or running past
// FFFFFFFF from it, an image with addresses of its own given a --base.
bool ReadCommandImage(const CliOptions& options, LoadableImage* image, std::string* error);

}  // namespace romlift
