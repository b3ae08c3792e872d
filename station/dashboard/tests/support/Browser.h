// A headless Chromium, driven through chromedriver (the WebDriver protocol, over HTTP on this
// machine), with a fresh profile that goes with it: pages opened, looked at through scripts,
// clicked and typed into as a person would, and photographed.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

class Browser {
public:
    Browser() = default;
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // chromium and chromedriver from PATH; the page's viewport width x height. False with
    // *error (for instance when they are not installed).
    bool Start(int width, int height, std::string* error);

    // The viewport as a desktop window or (mobile) a phone's screen.
    bool SetViewport(int width, int height, bool mobile, std::string* error);

    // Opens url and waits for its document to load.
    bool Go(const std::string& url, std::string* error);
    std::string Url();

    // Runs script (a function body; arguments[0]... are args) in the page; its return value.
    bool Run(const std::string& script, const nlohmann::json& args, nlohmann::json* value,
             std::string* error);
    // The same, until it returns something truthy or the time is up.
    bool WaitUntil(const std::string& script, const nlohmann::json& args,
                   std::chrono::milliseconds timeout, nlohmann::json* value, std::string* error);
    bool WaitUntil(const std::string& script, std::chrono::milliseconds timeout,
                   nlohmann::json* value, std::string* error)
    {
        return WaitUntil(script, nlohmann::json::array(), timeout, value, error);
    }

    // What the element (a CSS selector) shows as text; empty when there is none.
    std::string Text(const std::string& selector);
    // Clicks the element, or types text into it (keys such as Enter: "\ue007").
    bool Click(const std::string& selector, std::string* error);
    bool Type(const std::string& selector, const std::string& text, std::string* error);

    // The text of a dialog (alert, confirm) the page opened; false when none is open.
    bool OpenDialog(std::string* text);

    // Console messages at the SEVERE level (script errors, refused loads and policies) since
    // the last call.
    bool ConsoleErrors(std::vector<std::string>* messages, std::string* error);

    // The viewport as a PNG file; wholePage: the whole length of the page.
    bool Screenshot(const std::string& path, bool wholePage, std::string* error);

private:
    // chromedriver started in a process group of its own, and the port it listens on.
    bool StartDriver(std::string* error);
    bool Command(const std::string& method, const std::string& path, const nlohmann::json& body,
                 nlohmann::json* value, std::string* error);
    bool Element(const std::string& selector, std::string* id, std::string* error);
    bool Cdp(const std::string& command, const nlohmann::json& params, nlohmann::json* value,
             std::string* error);

    testsupport::ChildProcess driver_;
    int port_ = 0;
    std::string session_;
    std::optional<testsupport::TempFolder> profile_;  // the browser's profile, the driver's log
    int width_ = 0, height_ = 0;
    bool mobile_ = false;
};
