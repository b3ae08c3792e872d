// benchmate-dashboard-screenshots URL DIR: a picture of every page of the dashboard at URL
// (a server without a token), as headless Chromium draws it on a 1280x800 screen and on a
// phone's 390x844: dashboard-overview.png, -failures, -sessions, -session and -board, each
// also as -narrow. The session and the board are the latest failed session and its board.
// Exit status 0: all saved; 1: a page did not come; 2: wrong use.
#include <httplib.h>

#include <cctype>
#include <cstdio>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "station/dashboard/tests/support/Browser.h"

namespace {

int Fail(const std::string& what)
{
    std::fprintf(stderr, "benchmate-dashboard-screenshots: %s\n", what.c_str());
    return 1;
}

std::string Encoded(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += std::isalnum(c) || c == '-' || c == '_' || c == '.'
                   ? std::string(1, static_cast<char>(c))
                   : hex;
    }
    return out;
}

int Run(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: benchmate-dashboard-screenshots URL DIR\n");
        return 2;
    }
    std::string url = argv[1];
    while (!url.empty() && url.back() == '/') url.pop_back();
    const std::string dir = argv[2];

    httplib::Client client(url);
    const httplib::Result latest = client.Get("/api/sessions?failed=1&limit=1");
    if (!latest || latest->status != 200) return Fail("the server at " + url + " does not answer");
    const nlohmann::json answer = nlohmann::json::parse(latest->body, nullptr, false);
    if (!answer.is_object() || answer["sessions"].empty()) return Fail("no failed session to show");
    const nlohmann::json& failed = answer["sessions"][0];

    const std::pair<const char*, std::string> pages[] = {
        {"overview", "/"},
        {"failures", "/failures"},
        {"sessions", "/sessions"},
        {"session", "/sessions/" + failed["id"].get<std::string>()},
        {"board", "/boards/" + Encoded(failed["board"].get<std::string>())},
    };
    const struct {
        const char* suffix;
        int width, height;
        bool mobile;
    } screens[] = {{"", 1280, 800, false}, {"-narrow", 390, 844, true}};

    Browser browser;
    std::string error;
    if (!browser.Start(1280, 800, &error)) return Fail(error);
    for (const auto& screen : screens) {
        if (!browser.SetViewport(screen.width, screen.height, screen.mobile, &error))
            return Fail(error);
        for (const auto& [name, path] : pages) {
            const std::string file = dir + "/dashboard-" + name + screen.suffix + ".png";
            if (!browser.Go(url + path, &error) ||
                !browser.WaitUntil("return document.documentElement.dataset.state === 'ready';",
                                   std::chrono::seconds(60), nullptr, &error) ||
                !browser.Screenshot(file, false, &error))
                return Fail(path + ": " + error);
            std::printf("saved %s\n", file.c_str());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // An answer of another shape than the server's (a JSON type error) ends the program with
    // its reason rather than an abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
