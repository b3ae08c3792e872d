#include "station/tests/support/StationFixture.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

std::vector<std::string> StationEntries(const testsupport::TempFolder& folder)
{
    std::vector<std::string> names;
    for (const std::string& name : folder.Entries())
        if (name.rfind("Benchmate.db", 0) != 0 && name != "BenchmateSpool" &&
            name != "Benchmate.key")
            names.push_back(name);
    return names;
}

void RecordingSleeper::Sleep(uint32_t milliseconds)
{
    sleeps.push_back(milliseconds);
    if (duringSleep) duringSleep();
}

void FlushRecorder::Flush()
{
    Frame f;
    f.status = model_.GetText(IDC_STATUS);
    for (const RowControlIds& ids : kRowIds) f.startEnabled.push_back(model_.IsEnabled(ids.start));
    frames.push_back(f);
    if (onFrame) onFrame(frames.back());
}

StationFixture::StationFixture()
    : app(serial, host, shell, sleeper, [this](int status) { exitStatuses.push_back(status); })
{
    serial.AddDevice(kPort);
}

void StationFixture::BoardSays(const std::string& text)
{
    serial.QueueRead(kPort, std::vector<uint8_t>(text.begin(), text.end()));
}

void StationFixture::BoardFallsSilent(size_t reads) { serial.QueueSilence(kPort, reads); }

std::string StationFixture::Written()
{
    std::vector<uint8_t> bytes = serial.AllWritten(kPort);
    return std::string(bytes.begin(), bytes.end());
}

PanelFixture::PanelFixture(bool fullSetup) : panel(app), painted(panel.Model())
{
    app.OpenPort(kPort);
    panel.m_bFullSetup = fullSetup;
    panel.OnInitDialog();
    panel.Model().AttachView(&painted);
    app.m_pMainWnd = &panel;
}
