// `benchmate-records [--database URL|FILE] serve [--listen ADDR:PORT] [--token-file F]`: the
// dashboard's web server over the records, until SIGINT or SIGTERM.
#pragma once

#include <string>

// Whether the command line asks for `serve` (after an optional --database VALUE).
bool IsServeCommand(int argc, char** argv);

// Runs the command; gives the exit status: 0 stopped by a signal, 2 wrong use, a database
// that cannot be used or an address that cannot be listened on.
int ServeRecords(int argc, char** argv);

// "ADDR:PORT" ("[::1]:8080" for an IPv6 address) into its parts. False when it is not of
// that form or the port is not 0 to 65535.
bool ParseListenAddress(const std::string& text, std::string* host, int* port);
