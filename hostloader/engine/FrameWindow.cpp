#include "hostloader/engine/FrameWindow.h"

namespace romlift {

void FrameWindow::Reset(size_t capacity)
{
    if (capacity == 0) capacity = 1;
    if (entries_.size() != capacity) entries_.assign(capacity, WindowFrame{});
    oldest_ = size_ = onLine_ = 0;
}

size_t FrameWindow::BytesOnLine() const
{
    size_t bytes = 0;
    for (size_t i = 0; i < onLine_; ++i)
        bytes += LineBytesOf(entries_[(oldest_ + i) % entries_.size()]);
    return bytes;
}

WindowFrame& FrameWindow::Push()
{
    WindowFrame& entry = At(size_++);
    entry.onLine = false;
    entry.framed = false;
    return entry;
}

void FrameWindow::PopOldest()
{
    if (Oldest().onLine) --onLine_;
    Oldest().onLine = false;
    oldest_ = (oldest_ + 1) % entries_.size();
    --size_;
}

void FrameWindow::MarkSent(WindowFrame& entry)
{
    if (!entry.onLine) ++onLine_;
    entry.onLine = true;
}

void FrameWindow::MarkOldestAnswered()
{
    if (size_ == 0 || !Oldest().onLine) return;
    Oldest().onLine = false;
    --onLine_;
}

void FrameWindow::TakeAllOffLine()
{
    for (size_t i = 0; i < size_; ++i) At(i).onLine = false;
    onLine_ = 0;
}

}  // namespace romlift
