// The files of the dashboard's pages, built into the program (EmbedWebAssets.cmake) so that
// the server needs nothing beside it and the pages load nothing from elsewhere: the page
// shell, its scripts and style sheet, and the packaged chart library.
#pragma once

#include <cstddef>
#include <string>

struct WebAsset {
    const char* name;         // "dashboard.js": served as /assets/dashboard.js
    const char* contentType;  // "text/javascript; charset=utf-8"
    const unsigned char* data;
    size_t size;
    std::string Text() const { return std::string(reinterpret_cast<const char*>(data), size); }
};

// The asset of that name, or null.
const WebAsset* FindWebAsset(const std::string& name);
