#include "bench/support/PacedBoard.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "testsupport/Wait.h"

namespace bench {

namespace {

bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

testsupport::ChildProcess startPacedBoard(const std::string& boardsim, const std::string& link,
                                          const std::string& flashFile,
                                          const std::vector<std::string>& extra,
                                          const std::string& log)
{
    std::vector<std::string> args = {boardsim, "--paced", "--link", link};
    if (!flashFile.empty()) args.insert(args.end(), {"--flash", flashFile});
    args.insert(args.end(), extra.begin(), extra.end());
    testsupport::ChildSetup setup;
    setup.err = log;
    testsupport::ChildProcess board(args, setup);
    // The link appears once the board is set up.
    testsupport::WaitUntil([&] { return Exists(link) || !board.Running(); },
                           std::chrono::seconds(10));
    if (!Exists(link)) board.Stop();
    return board;
}

unsigned long long lostBytes(const std::string& log)
{
    std::ifstream in(log);
    std::string line;
    unsigned long long lost = 0;
    while (std::getline(in, line))
        if (line.find("received bytes were lost") != std::string::npos)
            lost = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    return lost;
}

}  // namespace bench
