// The panel's long waits: a board test's reply and the fixed wait after a batch file run on
// the application's wait host, the status line counting the seconds and naming the gesture
// that stops the wait.
#include "station/BoardTestDlg.h"

namespace {

// The fixed wait after a programming batch file was started; the panel never learns when
// the batch file ends.
constexpr uint32_t kBatchWaitMs = 15000;
// Slices of the batch wait, so that a stop is seen soon.
constexpr uint32_t kBatchSliceMs = 250;

std::string ElapsedText(uint32_t ms)
{
    const uint32_t seconds = ms / 1000;
    if (seconds < 60) return std::to_string(seconds) + " s";
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

}  // namespace

void CBoardTestDlg::Await(const std::function<void()>& work, const std::string& text)
{
    m_app.m_bStopWait = false;
    m_bBusy = true;
    m_bStoppable = !text.empty();
    m_app.GetWaitHost().RunWhileWaiting(work, [this, &text](uint32_t elapsedMs) {
        if (text.empty()) return;
        const std::string shown =
            text + " (" + ElapsedText(elapsedMs) +
            (m_app.m_bStopWait ? "; stopping the wait)" : "; Esc stops the wait)");
        if (shown != m_strStatus) ShowStatus(shown);
    });
    m_bBusy = false;
    m_bStoppable = false;
    if (!text.empty() && m_strStatus != text) ShowStatus(text);
}

void CBoardTestDlg::BatchWait()
{
    // On the worker: only the sleeper and the stop flag are touched here.
    for (uint32_t waited = 0; waited < kBatchWaitMs && !m_app.m_bStopWait; waited += kBatchSliceMs)
        m_app.GetSleeper().Sleep(std::min(kBatchSliceMs, kBatchWaitMs - waited));
}
