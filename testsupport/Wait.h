// Waiting for what a test cannot be told of directly (a file that fills, a program that comes
// up, a board that goes idle): the condition is checked every few milliseconds until it holds
// or the limit has passed, so a busy machine makes the test slower, not wrong.
#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// True once `condition` holds; false when it still does not after `limit`.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace testsupport
