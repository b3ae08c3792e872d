// Who holds a file locked: the process the kernel's lock table names for a file's flock, so
// that a refusal can say which program to close.
#pragma once

namespace platform {

// The process that holds a flock on fd's file, from the kernel's lock table; 0 when it does
// not say (the holder may live in another process namespace).
long FlockHolder(int fd);

}  // namespace platform
