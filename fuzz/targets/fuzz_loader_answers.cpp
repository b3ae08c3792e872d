// Romlift's answer reader and the operations built on it (handshake, erase range, write
// image), fed with agent answers from the fuzz input through a scripted port. Each read
// takes the next chunk of bytes, so answers also arrive split, short or not at all.
//
// Input: operation byte, start and end address (4 bytes each, most significant first),
// memory type byte, then chunks (length byte + bytes) that the port delivers one per read.
#include <cstdio>
#include <cstdlib>

#include "fuzz/targets/FuzzInput.h"
#include "hostloader/window/RomliftDlg.h"
#include "platform/testing/FakeDialogHost.h"
#include "platform/testing/FakeSerial.h"
#include "testsupport/FuzzRequire.h"
#include "testsupport/RecordingShell.h"

using testsupport::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t operation = in.Byte() % 4;
    const uint32_t start = in.Word();
    uint32_t end = in.Word();
    const int32_t flash = in.Byte() & 1;

    platform::FakeSerial serials;
    serials.AddDevice("Com1");
    while (!in.Empty()) serials.QueueRead("Com1", in.Chunk(40));

    platform::FakeDialogHost host;
    testsupport::RecordingShell shell;
    CRomliftDlg dlg(host, serials, shell);
    if (!dlg.m_serial.Open()) return 0;

    switch (operation) {
    case 0:
        dlg.OnConnect();
        Require(dlg.m_bConnected == dlg.LastResult().Ok(), "connected without a good handshake");
        Require(!dlg.m_bConnected || dlg.m_strStatusText == "Connection to Target Successful !",
                "connected with another status text");
        break;
    case 1: {
        romlift::OperationResult r;
        while ((r = dlg.m_engine.ReadAnswer()).Ok()) {}
        Require(!dlg.m_strStatusText.empty(), "a failed answer leaves a status text");
        Require(r.text == dlg.m_strStatusText, "the result's text is the one shown");
        break;
    }
    case 2:
        if (end > start) {
            const romlift::OperationResult r = dlg.m_engine.EraseRange(start, end, flash);
            Require(!r.Ok() || r.answer == 'E', "erase done on another status");
            Require(r.ending != romlift::Ending::BoardFailed || r.answer == 'F',
                    "erase failed on another status");
        }
        break;
    case 3: {
        // The image itself does not matter to the reader: zeros, held in memory.
        static const uint8_t zeros[0x2000] = {};
        const uint32_t span = (end - start) % 0x2000 + 1;
        dlg.m_file.AttachBytes(zeros, span);
        const uint32_t last = start + span < start ? 0xFFFFFFFFu : start + span;
        if (last > start) {
            const romlift::OperationResult r =
                dlg.m_engine.WriteImage(dlg.m_file, start, last, flash);
            Require(dlg.m_progress.GetPos() >= 0 && dlg.m_progress.GetPos() <= 100,
                    "load progress within 0 to 100");
            Require(!r.Ok() || (dlg.m_progress.GetPos() == 100 && r.address == last),
                    "a load done short of its end");
        }
        break;
    }
    }
    return 0;
}
