// The dashboard's web server: the pages (built in the browser from the JSON API under /api/),
// their scripts and the chart library, all from inside the program; the records read through
// read-only connections. Requests are answered on a pool of threads, each with a connection;
// the overview's and the failures' figures come from a summary of the line that a thread of
// its own brings up to date every second.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "station/dashboard/DashboardAccess.h"
#include "station/dashboard/LineSummary.h"
#include "station/dashboard/StorePool.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

struct DashboardSettings {
    std::string database;            // an SQLite file or a PostgreSQL URL
    std::string token;               // empty: requests need no token
    std::optional<std::string> key;  // the station key, to check signatures; nullopt: none
};

class DashboardServer {
public:
    explicit DashboardServer(DashboardSettings settings);
    ~DashboardServer();
    DashboardServer(const DashboardServer&) = delete;
    DashboardServer& operator=(const DashboardServer&) = delete;

    // Reads the records' summary. False with *error when the database cannot be read.
    bool Load(std::string* error);

    // Listens on host:port (port 0: any free one). False with *error.
    bool Bind(const std::string& host, int port, std::string* error);
    int Port() const { return port_; }

    // Answers requests until Stop() is called (from any thread).
    void Run();
    void Stop();

private:
    void AddRoutes();
    bool Admit(const httplib::Request& req, httplib::Response& res) const;
    void Login(const httplib::Request& req, httplib::Response& res) const;
    void LoginPage(httplib::Response& res, const std::string& next, bool refused) const;
    // Runs answer on a pooled connection and sends its JSON, or the reason it failed.
    template <typename Answer>
    void Api(httplib::Response& res, Answer answer);
    std::shared_ptr<const LineSummary> Summary() const;
    // Until Stop(): the summary brought up to date every second.
    void KeepSummaryUpToDate();

    const DashboardSettings settings_;
    DashboardAccess access_;
    StorePool pool_;
    std::unique_ptr<httplib::Server> http_;
    int port_ = -1;

    mutable std::mutex summaryMutex_;
    std::shared_ptr<const LineSummary> summary_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::thread refresher_;
};

// The database's location fit for a page or a message: a password in a URL is masked.
std::string ShownDatabase(const std::string& location);
