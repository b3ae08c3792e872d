// boardsim's debugger port on arbitrary bytes from the debugger: the packet reader fed in
// pieces of every size, and each packet it accepts handled by the command layer against the
// board's core (resumes are not carried out, so no input can make the core run for ever).
// Every answer must frame as a packet that reads back as the same payload, and a packet the
// reader accepts must encode and read back as itself.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/targets/FuzzInput.h"
#include "sim/boardsim/Board.h"
#include "sim/boardsim/gdb/DebugCore.h"
#include "sim/boardsim/gdb/GdbSession.h"
#include "sim/boardsim/gdb/RspPacket.h"
#include "testsupport/FuzzRequire.h"

using testsupport::Require;

namespace {

// Reads one framed packet back; its payload, or Require fails.
std::string ReadBack(const std::string& packet)
{
    gdbremote::PacketReader reader;
    std::vector<gdbremote::PacketReader::Event> events;
    reader.feed(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), events);
    Require(events.size() == 1 && events[0].kind == gdbremote::PacketReader::Kind::Packet,
            "an encoded packet reads back as one packet");
    return events[0].payload;
}

struct Target {
    boardsim::MemoryLine line;
    boardsim::Board board{line};
    gdbremote::DebugCore core{board};
    gdbremote::GdbSession session{core};
    Target() { core.attach(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One board for all inputs: setting one up maps 32 MiB and costs far more than a run.
    static Target* target = new Target;
    target->core.removeAll();
    target->line.hostRead();  // what device writes sent to the UART
    FuzzInput in(data, size);
    const size_t piece = 1 + in.Byte() % 64;
    const std::vector<uint8_t> stream = in.Rest();
    gdbremote::PacketReader reader;
    for (size_t at = 0; at < stream.size(); at += piece) {
        std::vector<gdbremote::PacketReader::Event> events;
        const size_t n = stream.size() - at < piece ? stream.size() - at : piece;
        reader.feed(stream.data() + at, n, events);
        for (const auto& e : events) {
            if (e.kind != gdbremote::PacketReader::Kind::Packet) {
                Require(e.payload.empty(), "only packets carry a payload");
                continue;
            }
            Require(e.payload.size() <= gdbremote::PacketReader::kMaxExpanded,
                    "payload within its bound");
            Require(ReadBack(gdbremote::encodePacket(e.payload)) == e.payload,
                    "packet encodes back to itself");
            gdbremote::GdbSession::Outcome out = target->session.handle(e.payload);
            if (out.reply)
                Require(ReadBack(gdbremote::encodePacket(out.payload)) == out.payload,
                        "answer frames");
        }
    }
    return 0;
}
