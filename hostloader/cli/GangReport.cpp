#include "hostloader/cli/GangReport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hostloader/cli/EngineSetup.h"
#include "hostloader/engine/Hex32.h"

namespace romlift {

namespace {

std::string Result(const BoardSnapshot& b) { return b.ok ? "OK" : "failed: " + b.status; }

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

}  // namespace

void PrintGangTable(const GangOutcome& o, std::ostream& out)
{
    const bool withImage = !o.image.empty();
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"port", "result", "line", "bytes", "time"});
    if (withImage) rows.back().push_back("CRC-32");
    size_t ok = 0;
    for (size_t i = 0; i < o.boards.size(); ++i) {
        const BoardSnapshot& b = o.boards[i];
        ok += b.ok ? 1 : 0;
        rows.push_back({o.ports[i], Result(b), b.line ? LineSpeedText(*b.line) : "-",
                        std::to_string(b.done), Seconds(b.seconds)});
        if (withImage) rows.back().push_back(Hex32(o.imageCrc32));
    }
    std::vector<size_t> width(rows.front().size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            // Numbers line up on the right, texts on the left; the last column is not padded.
            const size_t pad = width[c] - row[c].size();
            const bool right = c == 3 || c == 4;
            if (c > 0) line += "  ";
            if (right) line += std::string(pad, ' ');
            line += row[c];
            if (!right && c + 1 < row.size()) line += std::string(pad, ' ');
        }
        out << line << "\n";
    }
    out << ok << " of " << o.boards.size() << " boards OK";
    if (o.interrupted) out << " (interrupted)";
    out << "\n" << std::flush;
}

std::string GangJson(const GangOutcome& o)
{
    nlohmann::ordered_json doc;
    doc["command"] = o.command;
    if (!o.image.empty()) {
        doc["image"] = o.image;
        doc["image_bytes"] = o.imageBytes;
        doc["image_crc32"] = Hex32(o.imageCrc32);
    }
    doc["interrupted"] = o.interrupted;
    doc["exit_status"] = o.exitStatus;
    doc["boards"] = nlohmann::ordered_json::array();
    for (size_t i = 0; i < o.boards.size(); ++i) {
        const BoardSnapshot& b = o.boards[i];
        nlohmann::ordered_json row;
        row["port"] = o.ports[i];
        row["result"] = b.ok ? "OK" : "failed";
        row["status"] = b.status;
        if (b.line) {
            row["baud"] = b.line->baud;
            row["checked"] = b.line->checked;
        } else {
            row["baud"] = nullptr;
            row["checked"] = nullptr;
        }
        row["bytes"] = b.done;
        row["seconds"] = std::round(b.seconds * 1000) / 1000;
        if (!o.image.empty()) row["crc32"] = Hex32(o.imageCrc32);
        doc["boards"].push_back(row);
    }
    // Port names and texts are not always UTF-8: bytes that are not become U+FFFD.
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace romlift
