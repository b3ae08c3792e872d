#include "station/dashboard/DashboardServer.h"

#include <httplib.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/Clock.h"
#include "station/dashboard/DashboardQueries.h"
#include "station/dashboard/WebAssets.h"
#include "station/records/DatabaseLocation.h"

using nlohmann::json;

namespace {

// Requests answered at once; each holds a thread and, while it reads, a connection.
constexpr size_t kThreads = 16;
constexpr size_t kLargestRequest = 16 * 1024;
constexpr long long kDefaultDays = 30;
constexpr long long kMostDays = 36600;
constexpr long long kDefaultPage = 50;
constexpr long long kLargestPage = 500;

// The pages load only what this server gives: no script or style of another origin, none
// written into the page, no frame around it.
const char kContentPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'";

const char kJson[] = "application/json; charset=utf-8";
const char kHtml[] = "text/html; charset=utf-8";

void SendJson(httplib::Response& res, int status, const json& body)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    // Text that is not UTF-8 (a database edited by hand) is replaced rather than refused.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

void SendError(httplib::Response& res, int status, const std::string& message)
{
    SendJson(res, status, {{"error", message}});
}

// httplib compresses every answer it can for a client that accepts it, brotli first and at
// its slowest setting (a third of a second for the chart library, a few milliseconds for each
// small answer), and has no setting for it. So the server makes the choice itself: before
// routing, a request's Accept-Encoding is taken off (noted as kGzipNote when it accepts gzip),
// and only the built-in files go out compressed, with gzip, each compressed once.
constexpr const char kGzipNote[] = "X-Dashboard-Accepts-Gzip";

void TakeOverCompression(const httplib::Request& req)
{
    // The request is httplib's own, not a const object: its headers may be changed here.
    httplib::Headers& headers = const_cast<httplib::Request&>(req).headers;
    const std::string accepted = req.get_header_value("Accept-Encoding");
    headers.erase("Accept-Encoding");
    headers.erase(kGzipNote);
    if (accepted.find("gzip") != std::string::npos) headers.emplace(kGzipNote, "1");
}

std::string Gzipped(const unsigned char* data, size_t size)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return "";
    std::string out(deflateBound(&z, static_cast<uLong>(size)), '\0');
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(z.total_out);
    deflateEnd(&z);
    return done ? out : "";
}

void SendAsset(const httplib::Request& req, httplib::Response& res, const std::string& name)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> compressed;
    const WebAsset* asset = FindWebAsset(name);
    if (!asset) {
        res.status = 404;
        res.set_content("no such file\n", "text/plain; charset=utf-8");
        return;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_header("Vary", "Accept-Encoding");
    if (req.has_header(kGzipNote)) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = compressed.find(name);
        if (it == compressed.end())
            it = compressed.emplace(name, Gzipped(asset->data, asset->size)).first;
        if (!it->second.empty()) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(it->second, asset->contentType);
            return;
        }
    }
    res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, asset->contentType);
}

std::string HtmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// text as one query parameter's value: every byte but letters, digits and -._~ as %XX.
std::string QueryEncoded(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// A whole number in [low, high] from a query parameter; fallback when it is not given.
bool NumberParam(const httplib::Request& req, const char* name, long long fallback, long long low,
                 long long high, long long* value, std::string* problem)
{
    *value = fallback;
    if (!req.has_param(name)) return true;
    const std::string text = req.get_param_value(name);
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n < low || n > high) {
        *problem = std::string(name) + " must be a whole number from " + std::to_string(low) +
                   " to " + std::to_string(high);
        return false;
    }
    *value = n;
    return true;
}

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" (a 'T' for the blank, as date pickers send it).
bool DateParam(const httplib::Request& req, const char* name, std::string* value,
               std::string* problem)
{
    std::string text = req.get_param_value(name);
    if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
    const std::string shape = text.size() == 10 ? "dddd-dd-dd" : "dddd-dd-dd dd:dd:dd";
    bool fits = text.empty() || text.size() == shape.size();
    for (size_t i = 0; fits && i < text.size(); ++i)
        fits = shape[i] == 'd' ? text[i] >= '0' && text[i] <= '9' : text[i] == shape[i];
    if (!fits) {
        *problem = std::string(name) + " must be a date, YYYY-MM-DD, or YYYY-MM-DD HH:MM:SS";
        return false;
    }
    *value = text;
    return true;
}

bool WindowParam(const httplib::Request& req, TimeWindow* window, std::string* problem)
{
    long long days = 0;
    if (!NumberParam(req, "days", kDefaultDays, 0, kMostDays, &days, problem)) return false;
    *window = LastDays(static_cast<int>(days), platform::SystemClock().Now());
    return true;
}

std::string TodayText() { return LastDays(1, platform::SystemClock().Now()).lastDay; }

}  // namespace

std::string ShownDatabase(const std::string& location) { return ShownLocation(location); }

DashboardServer::DashboardServer(DashboardSettings settings)
    : settings_(std::move(settings)), access_(settings_.token), pool_(settings_.database),
      http_(std::make_unique<httplib::Server>())
{
    http_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    http_->set_payload_max_length(kLargestRequest);
    // An answer's header and body leave in separate writes: without this each answer would
    // wait for the client's delayed acknowledgement (some 40 ms).
    http_->set_tcp_nodelay(true);
    http_->set_default_headers({{"Content-Security-Policy", kContentPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"X-Frame-Options", "DENY"},
                                {"Referrer-Policy", "no-referrer"}});
    http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        TakeOverCompression(req);
        return Admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                               : httplib::Server::HandlerResponse::Handled;
    });
    http_->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (req.path.rfind("/api/", 0) == 0) {
            SendError(res, res.status, res.status == 404 ? "no such question" : "refused");
            return;
        }
        std::string page = FindWebAsset("missing.html")->Text();
        res.set_content(page, kHtml);
    });
    http_->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "unknown error";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {}
            std::fprintf(stderr, "benchmate-records serve: %s\n", what.c_str());
            SendError(res, 500, "the server failed to answer: " + what);
        });
    AddRoutes();
}

DashboardServer::~DashboardServer()
{
    Stop();
    if (refresher_.joinable()) refresher_.join();
}

bool DashboardServer::Load(std::string* error)
{
    StorePool::Lease store = pool_.Acquire(error);
    if (!store) return false;
    std::shared_ptr<const LineSummary> summary = LineSummary::Load(store->Connection(), error);
    if (!summary) return false;
    std::lock_guard<std::mutex> lock(summaryMutex_);
    summary_ = summary;
    return true;
}

std::shared_ptr<const LineSummary> DashboardServer::Summary() const
{
    std::lock_guard<std::mutex> lock(summaryMutex_);
    return summary_;
}

void DashboardServer::KeepSummaryUpToDate()
{
    std::string lastProblem;
    std::unique_lock<std::mutex> lock(summaryMutex_);
    while (!stopping_.wait_for(lock, std::chrono::seconds(1), [this] { return stopped_; })) {
        std::shared_ptr<const LineSummary> current = summary_;
        lock.unlock();
        std::string error;
        std::shared_ptr<const LineSummary> next;
        if (StorePool::Lease store = pool_.Acquire(&error)) {
            next = current ? current->Refreshed(store->Connection(), &error)
                           : LineSummary::Load(store->Connection(), &error);
            if (!next) store.Discard();
        }
        // A problem is told once, not every second; the last summary stays meanwhile.
        if (!next && error != lastProblem)
            std::fprintf(stderr, "benchmate-records serve: the summary is not up to date: %s\n",
                         error.c_str());
        lastProblem = next ? "" : error;
        lock.lock();
        if (next) summary_ = next;
    }
}

bool DashboardServer::Bind(const std::string& host, int port, std::string* error)
{
    port_ =
        port == 0 ? http_->bind_to_any_port(host) : (http_->bind_to_port(host, port) ? port : -1);
    if (port_ < 0) {
        *error = "cannot listen on " + host + ":" + std::to_string(port) +
                 " (taken, or not an address of this machine)";
        return false;
    }
    return true;
}

void DashboardServer::Run()
{
    refresher_ = std::thread([this] { KeepSummaryUpToDate(); });
    http_->listen_after_bind();
}

void DashboardServer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(summaryMutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    http_->stop();
}

bool DashboardServer::Admit(const httplib::Request& req, httplib::Response& res) const
{
    if (access_.Allows(req.get_header_value("Authorization"), req.get_header_value("Cookie")) ||
        DashboardAccess::IsOpenPath(req.path))
        return true;
    if (req.path.rfind("/api/", 0) == 0 || req.path.rfind("/assets/", 0) == 0) {
        res.set_header("WWW-Authenticate", "Bearer realm=\"benchmate-records\"");
        SendError(res, 401, "this server needs its token: Authorization: Bearer TOKEN");
        return false;
    }
    // A browser: to the login page, and back here once the token was typed.
    res.set_redirect("/login?next=" + QueryEncoded(req.target), 303);
    return false;
}

void DashboardServer::LoginPage(httplib::Response& res, const std::string& next, bool refused) const
{
    std::string page = FindWebAsset("login.html")->Text();
    ReplaceAll(page, "{{next}}", HtmlEscaped(DashboardAccess::SafeNext(next)));
    ReplaceAll(page, "{{message}}",
               refused ? "That is not this server's token." : "This server asks for its token.");
    ReplaceAll(page, "{{state}}", refused ? "refused" : "asked");
    // Shown again with its message, as a page (a browser would count a refusal status as an
    // error of the page); no cookie is set.
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(page, kHtml);
}

void DashboardServer::Login(const httplib::Request& req, httplib::Response& res) const
{
    const std::string next = req.get_param_value("next");
    if (!access_.TokenRequired()) {
        res.set_redirect(DashboardAccess::SafeNext(next), 303);
        return;
    }
    if (!access_.TokenMatches(req.get_param_value("token"))) {
        LoginPage(res, next, true);
        return;
    }
    res.set_header("Set-Cookie", access_.LoginCookie());
    res.set_redirect(DashboardAccess::SafeNext(next), 303);
}

template <typename Answer>
void DashboardServer::Api(httplib::Response& res, Answer answer)
{
    std::string error;
    StorePool::Lease store = pool_.Acquire(&error);
    if (!store) {
        SendError(res, 503, "the records database cannot be opened: " + error);
        return;
    }
    json body;
    int status = 200;
    if (!answer(*store, &body, &status, &error)) {
        store.Discard();
        std::fprintf(stderr, "benchmate-records serve: %s\n", error.c_str());
        SendError(res, 503, "the records database did not answer: " + error);
        return;
    }
    SendJson(res, status, body);
}

void DashboardServer::AddRoutes()
{
    using httplib::Request;
    using httplib::Response;
    auto servePage = [](const Request&, Response& res) {
        res.set_header("Cache-Control", "no-cache");
        res.set_content(FindWebAsset("page.html")->Text(), kHtml);
    };
    for (const char* path : {"/", "/failures", "/sessions", R"(/sessions/[^/]+)", R"(/boards/.+)"})
        http_->Get(path, servePage);
    http_->Get(R"(/assets/([^/]+))",
               [](const Request& req, Response& res) { SendAsset(req, res, req.matches[1]); });
    http_->Get("/login", [this](const Request& req, Response& res) {
        if (!access_.TokenRequired()) {
            res.set_redirect(DashboardAccess::SafeNext(req.get_param_value("next")), 303);
            return;
        }
        LoginPage(res, req.get_param_value("next"), false);
    });
    http_->Post("/login", [this](const Request& req, Response& res) { Login(req, res); });

    http_->Get("/api/info", [this](const Request&, Response& res) {
        SendJson(res, 200,
                 {{"database", ShownDatabase(settings_.database)},
                  {"today", TodayText()},
                  {"signatures_checked", settings_.key.has_value()}});
    });
    // From the summary: no database work while answering.
    auto summarised = [this](auto question) {
        return [this, question](const Request& req, Response& res) {
            const std::shared_ptr<const LineSummary> summary = Summary();
            if (!summary) return SendError(res, 503, "the records are not read yet");
            TimeWindow window;
            std::string problem;
            if (!WindowParam(req, &window, &problem)) return SendError(res, 400, problem);
            SendJson(res, 200, question(*summary, window));
        };
    };
    http_->Get("/api/stamp", summarised([](const LineSummary& s, const TimeWindow&) {
                   return json{{"sessions", s.Sessions()}};
               }));
    http_->Get("/api/overview",
               summarised([](const LineSummary& s, const TimeWindow& w) { return s.Overview(w); }));
    http_->Get("/api/failures",
               summarised([](const LineSummary& s, const TimeWindow& w) { return s.Failures(w); }));
    http_->Get("/api/names",
               summarised([](const LineSummary& s, const TimeWindow&) { return s.Names(); }));
    http_->Get("/api/sessions", [this](const Request& req, Response& res) {
        SessionPage page;
        std::string problem;
        if (!NumberParam(req, "offset", 0, 0, 1000000000000LL, &page.offset, &problem) ||
            !NumberParam(req, "limit", kDefaultPage, 1, kLargestPage, &page.limit, &problem) ||
            !DateParam(req, "from", &page.filter.from, &problem) ||
            !DateParam(req, "to", &page.filter.to, &problem))
            return SendError(res, 400, problem);
        page.filter.board = req.get_param_value("board");
        page.filter.tester = req.get_param_value("tester");
        page.filter.station = req.get_param_value("station");
        const std::string failed = req.get_param_value("failed");
        page.filter.failedOnly = failed == "1" || failed == "true" || failed == "on";
        Api(res, [&](RecordStore& store, json* body, int*, std::string* error) {
            return SessionsAnswer(store.Connection(), page, body, error);
        });
    });
    http_->Get(R"(/api/sessions/([^/]+))", [this](const Request& req, Response& res) {
        const std::string id = req.matches[1];
        Api(res, [&](RecordStore& store, json* body, int* status, std::string* error) {
            bool found = false;
            if (!SessionAnswer(store, id, settings_.key, body, &found, error)) return false;
            if (!found) {
                *status = 404;
                *body = {{"error", "no session " + id}};
            }
            return true;
        });
    });
    http_->Get("/api/board", [this](const Request& req, Response& res) {
        const std::string board = req.get_param_value("board");
        Api(res, [&](RecordStore& store, json* body, int*, std::string* error) {
            return BoardAnswer(store.Connection(), board, body, error);
        });
    });
}
