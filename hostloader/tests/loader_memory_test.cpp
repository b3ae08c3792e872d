// A load keeps no copy of the image: the heap in use while a 4 MiB image is loaded stays
// within a few kilobytes of what it was before, whatever the image size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/testing/FakeDialogHost.h"
#include "platform/testing/FakeSerial.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/RecordingShell.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

std::atomic<long> liveBytes{0};
std::atomic<long> peakBytes{0};

void Note(long delta)
{
    long now = liveBytes += delta;
    long peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {}
}

}  // namespace

// Each block carries its size in front so that delete can subtract it.
void* operator new(std::size_t size)
{
    void* p = std::malloc(size + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = size;
    Note(static_cast<long>(size));
    return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept
{
    if (!p) return;
    void* block = static_cast<char*>(p) - 16;
    Note(-static_cast<long>(*static_cast<std::size_t*>(block)));
    std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// A healthy agent on the scripted port, forgetting what it saw so that only the loader's own
// memory counts.
void AnswerLikeAnAgent(platform::FakeSerial::Line& line, const std::vector<uint8_t>& frame)
{
    const uint8_t command = frame[0];
    std::vector<uint8_t> answer = {0x05, command == 'e' ? uint8_t('E') : command};
    line.writes.clear();
    line.readRequests.clear();
    line.readResults.push_back(answer);
}

TEST(LoadMemory, HeapStaysFlatWhateverTheImageSize)
{
    WorkingFolder dir;
    platform::FakeSerial serials;
    serials.AddDevice("Com1");
    serials.Device("Com1").onWrite = AnswerLikeAnAgent;
    platform::FakeDialogHost host;
    RecordingShell shell;
    CRomliftDlg dlg(host, serials, shell);
    UsePlainFrames(dlg);
    dlg.OnConnect();
    ASSERT_TRUE(dlg.m_bConnected);

    const size_t size = 4u << 20;
    dlg.m_strFilePath = dir.WriteFile("big.bin", CountingImage(size));
    dlg.Model().SetText(romlift::IDC_BASE_ADDR, "0");

    const long before = liveBytes.load();
    peakBytes = before;
    dlg.OnLoadMemory();
    EXPECT_EQ(dlg.m_strProgress, "Load 100% complete\n");
    EXPECT_EQ(dlg.m_strStatusText, "Write Verify Passed");
    EXPECT_EQ(dlg.LastResult().address, size);
    EXPECT_LT(peakBytes.load() - before, 16 * 1024);
}

}  // namespace
