// The frames the engine keeps on the line: sent in order and answered in order, at most as
// many outstanding as the window allows. Each entry keeps its frame (plain framing; the CRC is
// added as it goes out), so that it can be sent again after anything but a clean answer.
//
// The entries on the line are always the oldest ones: after a refusal the line is settled and
// every entry is taken off it, and the window sends them again from the oldest on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/LoaderExtensions.h"
#include "protocol/LoaderProtocol.h"

namespace romlift {

struct WindowFrame {
    // Sum: an 'S' frame for [address, end), answered with the board's CRC-32 of it.
    enum class Kind { Block, Erase, Read, Sum };
    Kind kind = Kind::Block;
    uint32_t address = 0;     // where the frame works
    uint32_t blockBytes = 0;  // a block's (or a read's) bytes in memory
    uint64_t end = 0;         // a block: the address after its image bytes; an erase: its end
    uint32_t sum = 0;         // a sum: the image's CRC-32 of [address, end)
    size_t length = 0;        // frame bytes, the CRC not included (unless framed)
    bool framed = false;      // an extension frame, its CRC included ('Z')
    bool onLine = false;
    uint8_t frame[loader::MAX_COMPRESSED_FRAME_BYTES] = {};
};

// The bytes an entry takes on a checked line (its CRC included).
inline size_t LineBytesOf(const WindowFrame& entry)
{
    return entry.framed ? entry.length : entry.length + loader::CRC_BYTES;
}

class FrameWindow {
public:
    // An empty window for up to `capacity` frames (at least 1).
    void Reset(size_t capacity);
    size_t Capacity() const { return entries_.size(); }
    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    bool Full() const { return size_ == entries_.size(); }
    // Entries on the line (the oldest ones).
    size_t OnLine() const { return onLine_; }
    // Their bytes on a checked line.
    size_t BytesOnLine() const;

    // Entry i, 0 the oldest.
    WindowFrame& At(size_t i) { return entries_[(oldest_ + i) % entries_.size()]; }
    WindowFrame& Oldest() { return At(0); }
    // A new entry behind the others (not full); it is not on the line yet.
    WindowFrame& Push();
    void PopOldest();
    // Takes back the entry just pushed (it never went out).
    void PopNewest() { --size_; }
    // The next entry in line order went out.
    void MarkSent(WindowFrame& entry);
    // The oldest entry's answer was read: nothing of it is on the line any more.
    void MarkOldestAnswered();
    // Nothing is on the line any more (it was settled); every entry goes again.
    void TakeAllOffLine();

private:
    std::vector<WindowFrame> entries_;
    size_t oldest_ = 0, size_ = 0, onLine_ = 0;
};

}  // namespace romlift
