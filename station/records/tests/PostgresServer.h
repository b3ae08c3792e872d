// A private PostgreSQL server for one test: a fresh cluster in a temporary folder, reached
// only through a Unix socket in that folder (no TCP at all), stopped and removed at the end.
// The server refuses to run as root, so a test run as root runs it as the user "nobody".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testsupport/TempFolder.h"

class PostgresServer {
public:
    PostgresServer() = default;
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // The folder of initdb and pg_ctl (on PATH, else Debian's /usr/lib/postgresql/N/bin);
    // empty when the server programs are not installed.
    static std::string ProgramFolder();

    // Makes the cluster (the first time) and starts the server. False with *error.
    bool Start(std::string* error);
    // Stops the server (it can be started again with its data).
    bool Stop(std::string* error);

    // The connection URL of the database "postgres" over the socket.
    std::string Url() const;

private:
    bool Run(const std::string& program, const std::vector<std::string>& args, std::string* error);
    std::optional<testsupport::TempFolder> folder_;
    std::string dir_;  // its path
    bool running_ = false;
};
