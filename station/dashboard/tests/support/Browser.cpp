#include "station/dashboard/tests/support/Browser.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "station/dashboard/tests/support/ChildOutput.h"
#include "testsupport/Files.h"

using nlohmann::json;

namespace {

constexpr const char kElementKey[] = "element-6066-11e4-a52e-4f735466cecf";
// A page load, a script, a screenshot: each answered well within this on a busy machine.
constexpr int kCommandTimeoutSeconds = 90;
// chromedriver takes a free port on one loopback address and then the same port on the other;
// where another program holds it there, the driver ends at once ("IPv4 port not available"),
// and a new start draws another port. A driver that runs on without a word is not started
// again.
constexpr int kDriverStarts = 5;
// How long a driver may take to say where it listens: it does within a second on a quiet
// machine, and the wait ends as soon as it does.
constexpr auto kDriverSays = std::chrono::seconds(120);

bool Decode64(const std::string& text, std::string* bytes)
{
    bytes->assign(text.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes->data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return false;
    size_t size = static_cast<size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
    bytes->resize(size);
    return true;
}

// The program's path on PATH; empty when there is none.
std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

bool Truthy(const json& v)
{
    return !(v.is_null() || (v.is_boolean() && !v.get<bool>()) ||
             (v.is_number() && v.get<double>() == 0) ||
             (v.is_string() && v.get<std::string>().empty()));
}

}  // namespace

Browser::~Browser()
{
    if (!session_.empty()) {
        std::string ignored;
        Command("DELETE", "", json(), nullptr, &ignored);
    }
    // chromedriver leads a process group of its own: the browser it started, and the
    // browser's helpers, go with it.
    const pid_t group = driver_.Pid();
    driver_.Stop();
    if (group > 0) ::kill(-group, SIGKILL);
}

bool Browser::Start(int width, int height, std::string* error)
{
    const std::string chromium = FindProgram("chromium");
    if (chromium.empty() || FindProgram("chromedriver").empty()) {
        *error = "chromium and chromedriver are not installed (scripts/install-deps.sh)";
        return false;
    }
    profile_.emplace("dashboard-browser");
    if (!StartDriver(error)) return false;
    json args = {"--headless",
                 "--disable-gpu",
                 "--disable-quic",
                 "--no-first-run",
                 "--disable-background-networking",
                 "--disable-component-update",
                 "--disable-sync",
                 "--user-data-dir=" + profile_->File("profile"),
                 "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
    // Chromium's own sandbox refuses to run as root; as anyone else it stays on.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    const json capabilities = {{"alwaysMatch",
                                {{"browserName", "chrome"},
                                 {"goog:loggingPrefs", {{"browser", "ALL"}}},
                                 {"goog:chromeOptions", {{"binary", chromium}, {"args", args}}}}}};
    json value;
    if (!Command("POST", "/session", {{"capabilities", capabilities}}, &value, error)) return false;
    session_ = value.value("sessionId", "");
    if (session_.empty()) {
        *error = "chromedriver made no session: " + value.dump();
        return false;
    }
    // Scripts that wait for a page (WaitUntil) may take as long as their caller allows.
    return Command("POST", "/timeouts", {{"script", 600000}, {"pageLoad", 120000}}, nullptr,
                   error) &&
           SetViewport(width, height, false, error);
}

bool Browser::StartDriver(std::string* error)
{
    testsupport::ChildSetup setup;
    setup.capture = true;
    setup.captureErrors = false;
    setup.err = profile_->File("chromedriver.log");
    setup.appendOutput = true;  // what each start said
    setup.prepare = [] { return ::setpgid(0, 0) == 0; };
    // "ChromeDriver was started successfully on port 41234."
    const std::string marker = "successfully on port ";
    for (int start = 1; start <= kDriverStarts; ++start) {
        driver_ = testsupport::ChildProcess({"chromedriver", "--port=0"}, setup);
        const std::string line = LineWith(driver_, marker, kDriverSays);
        if (!line.empty()) port_ = std::atoi(line.c_str() + line.find(marker) + marker.size());
        if (port_ > 0) return true;
        if (driver_.OutputOpen()) {  // the time is up, not the driver
            *error = "chromedriver did not say where it listens within " +
                     std::to_string(kDriverSays.count()) + " s: " + driver_.Output();
            return false;
        }
        if (start == kDriverStarts) {
            const std::optional<testsupport::ChildEnd> end =
                driver_.WaitFor(std::chrono::seconds(10));
            *error = "chromedriver did not say where it listens (" + std::to_string(start) +
                     " starts; the last " +
                     (end ? "ended with status " + std::to_string(end->ShellStatus())
                          : std::string("closed its output")) +
                     "): " + driver_.Output() + testsupport::ReadText(setup.err);
        }
    }
    return false;
}

bool Browser::Command(const std::string& method, const std::string& path, const json& body,
                      json* value, std::string* error)
{
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(kCommandTimeoutSeconds, 0);
    client.set_write_timeout(kCommandTimeoutSeconds, 0);
    const std::string target =
        path == "/session" ? path : "/session/" + session_ + (path.empty() ? "" : path);
    httplib::Result result =
        method == "GET" ? client.Get(target.c_str())
        : method == "POST"
            ? client.Post(target.c_str(), body.is_null() ? "{}" : body.dump(), "application/json")
            : client.Delete(target.c_str());
    if (!result) {
        *error = "chromedriver did not answer " + method + " " + target + ": " +
                 httplib::to_string(result.error());
        return false;
    }
    const json answer = json::parse(result->body, nullptr, false);
    if (answer.is_discarded()) {
        *error = "chromedriver answered " + method + " " + target + " with " + result->body;
        return false;
    }
    const json v = answer.value("value", json());
    if (result->status != 200) {
        *error =
            method + " " + target + ": " +
            (v.is_object() ? v.value("error", "") + ": " + v.value("message", "") : result->body);
        return false;
    }
    if (value) *value = v;
    return true;
}

bool Browser::Cdp(const std::string& command, const json& params, json* value, std::string* error)
{
    return Command("POST", "/goog/cdp/execute", {{"cmd", command}, {"params", params}}, value,
                   error);
}

bool Browser::SetViewport(int width, int height, bool mobile, std::string* error)
{
    width_ = width;
    height_ = height;
    mobile_ = mobile;
    return Cdp("Emulation.setDeviceMetricsOverride",
               {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", mobile}},
               nullptr, error);
}

bool Browser::Go(const std::string& url, std::string* error)
{
    return Command("POST", "/url", {{"url", url}}, nullptr, error);
}

std::string Browser::Url()
{
    json value;
    std::string error;
    return Command("GET", "/url", json(), &value, &error) && value.is_string()
               ? value.get<std::string>()
               : "";
}

bool Browser::Run(const std::string& script, const json& args, json* value, std::string* error)
{
    return Command("POST", "/execute/sync",
                   {{"script", script}, {"args", args.is_null() ? json::array() : args}}, value,
                   error);
}

bool Browser::WaitUntil(const std::string& script, const json& args,
                        std::chrono::milliseconds timeout, json* value, std::string* error)
{
    // The page itself waits for the condition (checked at each animation frame and at least
    // every 50 ms), so nothing is asked again and again over the wire.
    const std::string waiting =
        "const done = arguments[arguments.length - 1];"
        "const given = Array.prototype.slice.call(arguments, 0, -1);"
        "const until = Date.now() + " +
        std::to_string(timeout.count()) +
        ";"
        "const check = () => {"
        "  let v; try { v = (function() {" +
        script +
        "}).apply(null, given); } catch (e) { v = null; }"
        "  if (v || Date.now() > until) return done(v === undefined ? null : v);"
        "  setTimeout(check, 50);"
        "};"
        "check();";
    json v;
    // A navigation in the middle of the wait ends the script: look again in the new page.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        std::string problem;
        if (Command("POST", "/execute/async",
                    {{"script", waiting}, {"args", args.is_null() ? json::array() : args}}, &v,
                    &problem)) {
            if (Truthy(v)) break;
        } else if (problem.find("unexpected alert") != std::string::npos) {
            *error = problem;
            return false;
        }
    } while (std::chrono::steady_clock::now() < deadline);
    if (value) *value = v;
    if (!Truthy(v)) {
        *error = "the page did not come to: " + script;
        return false;
    }
    return true;
}

std::string Browser::Text(const std::string& selector)
{
    json value;
    std::string error;
    if (!Run("const e = document.querySelector(arguments[0]); return e ? e.innerText : '';",
             {selector}, &value, &error) ||
        !value.is_string())
        return "";
    return value.get<std::string>();
}

bool Browser::Element(const std::string& selector, std::string* id, std::string* error)
{
    json value;
    if (!Command("POST", "/element", {{"using", "css selector"}, {"value", selector}}, &value,
                 error))
        return false;
    *id = value.value(kElementKey, "");
    return !id->empty() || (*error = "no element " + selector, false);
}

bool Browser::Click(const std::string& selector, std::string* error)
{
    std::string id;
    return Element(selector, &id, error) &&
           Command("POST", "/element/" + id + "/click", json::object(), nullptr, error);
}

bool Browser::Type(const std::string& selector, const std::string& text, std::string* error)
{
    std::string id;
    return Element(selector, &id, error) &&
           Command("POST", "/element/" + id + "/value", {{"text", text}}, nullptr, error);
}

bool Browser::OpenDialog(std::string* text)
{
    json value;
    std::string error;
    if (!Command("GET", "/alert/text", json(), &value, &error)) return false;
    *text = value.is_string() ? value.get<std::string>() : "";
    return true;
}

bool Browser::ConsoleErrors(std::vector<std::string>* messages, std::string* error)
{
    json entries;
    if (!Command("POST", "/se/log", {{"type", "browser"}}, &entries, error)) return false;
    messages->clear();
    for (const json& e : entries)
        if (e.value("level", "") == "SEVERE") messages->push_back(e.value("message", ""));
    return true;
}

bool Browser::Screenshot(const std::string& path, bool wholePage, std::string* error)
{
    json shot;
    if (wholePage) {
        const int height = height_;
        json length;
        if (!Run("return document.documentElement.scrollHeight;", json::array(), &length, error) ||
            !SetViewport(width_, std::max(height, length.get<int>()), mobile_, error))
            return false;
        const bool ok = Command("GET", "/screenshot", json(), &shot, error);
        if (!SetViewport(width_, height, mobile_, error) || !ok) return false;
    } else if (!Command("GET", "/screenshot", json(), &shot, error)) {
        return false;
    }
    std::string png;
    if (!shot.is_string() || !Decode64(shot.get<std::string>(), &png)) {
        *error = "the screenshot is not base64";
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out << png;
    return static_cast<bool>(out) || (*error = "cannot write " + path, false);
}
