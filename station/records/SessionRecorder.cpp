#include "station/records/SessionRecorder.h"

#include <openssl/crypto.h>

#include "station/records/DurableFile.h"
#include "station/records/RecordSpool.h"
#include "station/records/RecordStore.h"
#include "station/records/ReportSignature.h"

bool SignReportFile(const std::string& reportPath, const std::string& reportText,
                    const RecordsSettings& settings, std::string* signature, std::string* reason)
{
    signature->clear();
    if (settings.keyFile.empty()) return true;
    std::string key;
    if (!ReadStationKey(settings.keyFile, &key, reason)) return false;
    *signature = SignReport(reportText, key);
    OPENSSL_cleanse(key.data(), key.size());
    std::string why;
    if (!WriteFileDurably(SignatureFileName(reportPath), SignatureFileText(*signature), &why)) {
        *reason =
            "the signature file " + SignatureFileName(reportPath) + " was not written: " + why;
        signature->clear();
        return false;
    }
    return true;
}

namespace {

RecordingOutcome Send(RecordSpool& spool, const RecordsSettings& settings,
                      const SessionRecord* direct)
{
    RecordingOutcome outcome;
    std::string error;
    std::unique_ptr<RecordStore> store = RecordStore::Open(settings.database, &error);
    if (store) {
        bool added = false;
        if ((direct && !store->Add(*direct, &added, &error)) ||
            !spool.SendAll(*store, &outcome.sent, &error))
            store.reset();
        if (added) ++outcome.sent;
    }
    outcome.waiting = spool.Waiting().size();
    outcome.stored = store && outcome.waiting == 0;
    if (!store)
        outcome.problem = "the results database " + ShownLocation(settings.database) +
                          " did not take the record: " + error;
    return outcome;
}

}  // namespace

RecordingOutcome RecordSession(const SessionRecord& record, const RecordsSettings& settings)
{
    RecordSpool spool(settings.spool);
    std::string spoolProblem;
    const bool spooled = spool.Put(record, &spoolProblem);
    RecordingOutcome outcome = Send(spool, settings, spooled ? nullptr : &record);
    // Neither place holds it: the report file is all there is.
    if (!spooled && !outcome.stored) outcome.problem += "; " + spoolProblem;
    // The status line and the report's message box show it: no password, whoever wrote it.
    outcome.problem = MaskSecrets(outcome.problem, settings.database);
    return outcome;
}

RecordingOutcome SendWaitingRecords(const RecordsSettings& settings)
{
    RecordSpool spool(settings.spool);
    if (spool.Waiting().empty()) {
        RecordingOutcome nothing;
        nothing.stored = true;
        return nothing;
    }
    RecordingOutcome outcome = Send(spool, settings, nullptr);
    outcome.problem = MaskSecrets(outcome.problem, settings.database);
    return outcome;
}

std::string RecordingStatusText(const RecordingOutcome& o)
{
    if (o.stored && o.problem.empty())
        return o.sent > 0 ? "Results database: " + std::to_string(o.sent) + " record(s) stored."
                          : "";
    if (o.waiting > 0)
        return "Results database not reached: " + std::to_string(o.waiting) +
               " record(s) wait in the spool and are sent later (" + o.problem + ").";
    return "Session NOT recorded: " + o.problem + ". The report file stays.";
}
