// JSON through nlohmann::json; text that is not UTF-8 is replaced rather than refused, so
// writing a record never fails on it.
#include "station/records/RecordJson.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

json Number(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }

json ToJson(const SessionRecord& r)
{
    json rows = json::array();
    for (const RowRecord& row : r.rows)
        rows.push_back({{"row", row.row},
                        {"test", row.test},
                        {"verdict", row.verdict},
                        {"shown_text", row.shownText},
                        {"status_code", Number(row.statusCode)},
                        {"error_code", Number(row.errorCode)},
                        {"data_words", row.dataWords},
                        {"duration_ms", row.durationMs}});
    return {{"id", r.id},
            {"station", r.station},
            {"tester", r.tester},
            {"board", r.board},
            {"tested_at", r.testedAt},
            {"overall", OverallResult(r)},
            {"report_name", r.reportName},
            {"report_text", r.reportText},
            {"signature", r.signature},
            {"imported", r.imported},
            {"recorded_at", r.recordedAt},
            {"rows", rows}};
}

std::string Dump(const json& j, int indent)
{
    return j.dump(indent, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string RecordToJson(const SessionRecord& record, int indent)
{
    return Dump(ToJson(record), indent);
}

std::string RecordsToJson(const std::vector<SessionRecord>& records, int indent)
{
    json all = json::array();
    for (const SessionRecord& r : records) all.push_back(ToJson(r));
    return Dump(all, indent) + "\n";
}

bool RecordFromJson(const std::string& text, SessionRecord* record, std::string* error)
{
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        *error = "not a JSON object";
        return false;
    }
    try {
        SessionRecord r;
        r.id = j.at("id").get<std::string>();
        r.station = j.at("station").get<std::string>();
        r.tester = j.at("tester").get<std::string>();
        r.board = j.at("board").get<std::string>();
        r.testedAt = j.at("tested_at").get<std::string>();
        r.reportName = j.at("report_name").get<std::string>();
        r.reportText = j.at("report_text").get<std::string>();
        r.signature = j.at("signature").get<std::string>();
        r.imported = j.at("imported").get<bool>();
        r.recordedAt = j.at("recorded_at").get<std::string>();
        for (const json& jr : j.at("rows")) {
            RowRecord row;
            row.row = jr.at("row").get<int>();
            row.test = jr.at("test").get<std::string>();
            row.verdict = jr.at("verdict").get<std::string>();
            row.shownText = jr.at("shown_text").get<std::string>();
            if (!jr.at("status_code").is_null())
                row.statusCode = jr.at("status_code").get<int64_t>();
            if (!jr.at("error_code").is_null()) row.errorCode = jr.at("error_code").get<int64_t>();
            row.dataWords = jr.at("data_words").get<std::vector<int64_t>>();
            row.durationMs = jr.at("duration_ms").get<int64_t>();
            r.rows.push_back(std::move(row));
        }
        if (r.id.empty()) {
            *error = "the record has no id";
            return false;
        }
        *record = std::move(r);
        return true;
    } catch (const json::exception& e) {
        // The library reports a missing or mistyped member by throwing; it ends here.
        *error = e.what();
        return false;
    }
}
