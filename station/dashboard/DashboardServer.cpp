#include "station/dashboard/DashboardServer.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/Clock.h"
#include "station/dashboard/DashboardQueries.h"
#include "station/dashboard/WebAssets.h"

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

void SendAsset(httplib::Response& res, const std::string& name)
{
    const WebAsset* asset = FindWebAsset(name);
    if (!asset) {
        res.status = 404;
        res.set_content("no such file\n", "text/plain; charset=utf-8");
        return;
    }
    res.set_header("Cache-Control", "no-cache");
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
    http_->set_default_headers({{"Content-Security-Policy", kContentPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"X-Frame-Options", "DENY"},
                                {"Referrer-Policy", "no-referrer"}});
    http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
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

DashboardServer::~DashboardServer() = default;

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

void DashboardServer::Run() { http_->listen_after_bind(); }

void DashboardServer::Stop() { http_->stop(); }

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
    auto page = [](const Request&, Response& res) {
        res.set_header("Cache-Control", "no-cache");
        res.set_content(FindWebAsset("page.html")->Text(), kHtml);
    };
    for (const char* path : {"/", "/failures", "/sessions", R"(/sessions/[^/]+)", R"(/boards/.+)"})
        http_->Get(path, page);
    http_->Get(R"(/assets/([^/]+))",
               [](const Request& req, Response& res) { SendAsset(res, req.matches[1]); });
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
    http_->Get("/api/stamp", [this](const Request&, Response& res) {
        Api(res, [](RecordStore& store, json* body, int*, std::string* error) {
            return StampAnswer(store.Connection(), body, error);
        });
    });
    auto windowed = [this](auto question) {
        return [this, question](const Request& req, Response& res) {
            TimeWindow window;
            std::string problem;
            if (!WindowParam(req, &window, &problem)) return SendError(res, 400, problem);
            Api(res, [&](RecordStore& store, json* body, int*, std::string* error) {
                return question(store.Connection(), window, body, error);
            });
        };
    };
    http_->Get("/api/overview", windowed(OverviewAnswer));
    http_->Get("/api/failures", windowed(FailuresAnswer));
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
    http_->Get("/api/names", [this](const Request&, Response& res) {
        Api(res, [](RecordStore& store, json* body, int*, std::string* error) {
            return NamesAnswer(store.Connection(), body, error);
        });
    });
}
