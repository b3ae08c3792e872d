#include "station/cli/TesterPrompt.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

enum class LineEnd { Line, EndOfInput, Interrupted };

LineEnd ReadLine(int inputFd, int interruptFd, std::string* line)
{
    line->clear();
    for (;;) {
        pollfd fds[2] = {{inputFd, POLLIN, 0}, {interruptFd, POLLIN, 0}};
        const int n = ::poll(fds, interruptFd >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return LineEnd::EndOfInput;
        if (interruptFd >= 0 && (fds[1].revents & POLLIN)) return LineEnd::Interrupted;
        char c = 0;
        const ssize_t got = ::read(inputFd, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return LineEnd::EndOfInput;
        if (c == '\n') return LineEnd::Line;
        if (c != '\r') *line += c;
    }
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

PromptEnd AskTester(const std::string& question, int inputFd, int interruptFd, std::FILE* out,
                    TesterAnswer* answer)
{
    std::fprintf(out, "%s [p/f/s] ", question.c_str());
    std::fflush(out);
    for (;;) {
        std::string line;
        switch (ReadLine(inputFd, interruptFd, &line)) {
        case LineEnd::Interrupted: std::fputs("\n", out); return PromptEnd::Interrupted;
        case LineEnd::EndOfInput: std::fputs("\n", out); return PromptEnd::NoAnswer;
        case LineEnd::Line: break;
        }
        if (ParseTesterAnswer(Trimmed(line), answer)) return PromptEnd::Answered;
        std::fputs("Answer p (pass), f (fail) or s (skip): ", out);
        std::fflush(out);
    }
}
