#include "station/records/SessionRecorder.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "station/records/DatabaseLocation.h"
#include "station/records/RecordSpool.h"
#include "station/records/RecordStore.h"
#include "station/records/ReportSignature.h"
#include "station/records/SqlConnection.h"

bool SignReportText(const std::string& reportText, const RecordsSettings& settings,
                    std::string* signature, std::string* reason)
{
    signature->clear();
    if (settings.keyFile.empty()) return true;
    std::string key;
    if (!ReadStationKey(settings.keyFile, &key, reason)) return false;
    *signature = SignReport(reportText, key);
    OPENSSL_cleanse(key.data(), key.size());
    return true;
}

namespace {

// The station's own statements are quick; one that runs for seconds is given up (a server's
// statements have no other limit, a file's lock waits have the connection's).
constexpr const char kStatementLimit[] = "SET statement_timeout = 5000";

std::unique_ptr<RecordStore> OpenForRecording(const RecordsSettings& settings, std::string* error)
{
    std::unique_ptr<RecordStore> store = RecordStore::Open(settings.database, error);
    if (store && IsPostgresLocation(settings.database) &&
        !store->Connection().Run(kStatementLimit, error))
        store.reset();
    return store;
}

std::string NotTaken(const RecordsSettings& settings, const std::string& error)
{
    // The status line and the report's message box show it: no password, whoever wrote it.
    return MaskSecrets("the results database " + ShownLocation(settings.database) +
                           " did not take the record: " + error,
                       settings.database);
}

}  // namespace

RecordingOutcome StoreDirectly(const SessionRecord& record, const RecordsSettings& settings,
                               const std::string& spoolProblem)
{
    RecordingOutcome outcome;
    std::string error;
    bool added = false;
    std::unique_ptr<RecordStore> store = OpenForRecording(settings, &error);
    if (store && store->Add(record, &added, &error)) {
        outcome.place = RecordPlace::Database;
        outcome.sent = added ? 1 : 0;
        return outcome;
    }
    outcome.place = RecordPlace::Nowhere;
    outcome.problem = NotTaken(settings, error);
    // The status line and the report's message box show it: no password, whoever wrote it.
    outcome.placeProblem = MaskSecrets(outcome.problem + "; " + spoolProblem, settings.database);
    return outcome;
}

RecordingOutcome SendWaitingRecords(const RecordsSettings& settings, const std::string& ownId,
                                    RecordingOutcome outcome)
{
    RecordSpool spool(settings.spool);
    if (spool.Waiting().empty() && outcome.place != RecordPlace::Spool) return outcome;
    std::string error;
    RecordSpool::Sent sent;
    std::unique_ptr<RecordStore> store = OpenForRecording(settings, &error);
    if (store) {
        sent = spool.SendAll(*store);
        error = sent.error;
    }
    outcome.sent += sent.added;
    outcome.strayFiles = sent.unreadable;
    if (!error.empty()) outcome.problem = NotTaken(settings, error);

    // Records still waiting: the spool's record files, less those stored that could not be
    // removed and those that are no records.
    size_t waiting = 0;
    bool ownWaits = false;
    for (const std::string& file : spool.Waiting()) {
        const std::string name = file.substr(file.find_last_of('/') + 1);
        const std::string id = name.substr(0, name.size() - 5);  // less ".json"
        if (sent.unreadable.find(file + " (") != std::string::npos) continue;
        if (std::find(sent.storedIds.begin(), sent.storedIds.end(), id) != sent.storedIds.end())
            continue;
        ++waiting;
        if (!ownId.empty() && id == ownId) ownWaits = true;
    }
    outcome.waiting = waiting;
    // Released to the spool, the record is stored once it is no longer there: this station or
    // another sharing the spool sent it (a record leaves the spool only once stored).
    if (outcome.place == RecordPlace::Spool && !ownWaits) outcome.place = RecordPlace::Database;
    return outcome;
}

std::string RecordingStatusText(const RecordingOutcome& o)
{
    const std::string stray =
        o.strayFiles.empty()
            ? std::string()
            : " The spool holds files that are no records, left in place: " + o.strayFiles + ".";
    const std::string waiting = std::to_string(o.waiting) + " record(s) wait in the spool";
    switch (o.place) {
    case RecordPlace::Nowhere:
        return "Session NOT recorded: " + o.placeProblem + ". The report file stays." +
               (o.waiting > 0 ? " " + waiting + "." : std::string()) + stray;
    case RecordPlace::Spool:
        return "Results database not reached: " + waiting + " and are sent later (" + o.problem +
               ")." + stray;
    case RecordPlace::Database:
    case RecordPlace::None: break;
    }
    std::string text;
    if (o.sent > 0)
        text = "Results database: " + std::to_string(o.sent) + " record(s) stored.";
    else if (o.place == RecordPlace::Database)
        text = "Results database: the session's record is stored.";
    if (o.waiting > 0)
        text += std::string(text.empty() ? "Results database not reached: " : " ") + waiting +
                " and are sent later (" + o.problem + ").";
    return text + stray;
}
