#include "hostloader/cli/EngineSetup.h"

namespace romlift {

void SetUpEngine(const CliOptions& o, LoaderEngine& engine)
{
    // A board may still be busy with an interrupted erase: wait for the line to go quiet.
    engine.m_connectPatience = LoaderEngine::PATIENT_CONNECT;
    engine.m_linePlan.baud = o.baud;
    engine.m_linePlan.regionCheck = !o.noCheck;
    engine.m_linePlan.checked = !o.unchecked;
    engine.m_linePlan.requireChecked = o.requireChecked || CSerialComm::ReadRequireCheckedSetting();
    engine.m_linePlan.sectorCompare = !o.full && !CSerialComm::ReadFullLoadSetting();
    engine.m_linePlan.compress =
        !o.noCompress && (o.compress || CSerialComm::ReadCompressSetting());
    engine.m_nWriteRetries = o.retries;
}

std::string LineSpeedText(const LineAgreement& line)
{
    return std::to_string(line.baud) + (line.checked ? "" : " plain");
}

}  // namespace romlift
