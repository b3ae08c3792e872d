// Work whose end the station does not wait for without limit: database work, whose client
// library can wait on a server or a file lock. It runs on a thread of its own; the caller waits
// until it has finished, its limit has passed or a stop is asked for.
#pragma once

#include <cstdint>
#include <functional>

// The longest the tester waits for the results database; past it the record stays where it
// was kept (the spool), and the send goes on by itself.
constexpr uint32_t RECORDS_LIMIT_MS = 8000;

// Runs work on a thread of its own and waits for it at most limitMs, or until stopped() (asked
// about every WAIT_TICK_MS) says so; true when it finished. Work left running finishes by
// itself, bounded by its own time-outs: everything it uses must be its own (captured by value
// or shared), never the caller's stack.
bool RunWithin(std::function<void()> work, uint32_t limitMs, const std::function<bool()>& stopped);

// Ends the process with status. Work RunWithin left running (a database that did not answer)
// may still be inside its client library: the process then ends at once, without the library
// being torn down under it (what that work had is in the spool; a transaction it had begun is
// rolled back by the database).
[[noreturn]] void EndProcess(int status);
