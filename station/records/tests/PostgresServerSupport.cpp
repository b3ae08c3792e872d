#include "station/records/tests/PostgresServer.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/ChildProcess.h"

namespace {

// The socket's name is .s.PGSQL.<port>; the port number names it and nothing listens on it.
constexpr int kSocketPort = 5432;

bool IsProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::string Tail(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

}  // namespace

std::string PostgresServer::ProgramFolder()
{
    if (const char* path = std::getenv("PATH")) {
        std::stringstream folders(path);
        std::string folder;
        while (std::getline(folders, folder, ':'))
            if (!folder.empty() && IsProgram(folder + "/initdb") && IsProgram(folder + "/pg_ctl"))
                return folder;
    }
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
        if (IsProgram(e.path().string() + "/bin/initdb") &&
            IsProgram(e.path().string() + "/bin/pg_ctl"))
            found.push_back(e.path().string() + "/bin");
    std::sort(found.begin(), found.end());
    return found.empty() ? "" : found.back();
}

bool PostgresServer::Run(const std::string& program, const std::vector<std::string>& args,
                         std::string* error)
{
    const std::string path = ProgramFolder() + "/" + program;
    const std::string log = dir_ + "/" + program + ".out";
    struct passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    if (::geteuid() == 0 && !nobody) {
        *error = "running as root, and there is no user \"nobody\" to run the server as";
        return false;
    }
    testsupport::ChildSetup setup;
    setup.out = log;
    setup.err = log;
    setup.appendOutput = true;
    setup.environment = {"LC_ALL=C", "HOME=" + dir_, "PGDATA"};
    setup.prepare = [nobody] {
        return !nobody || (::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
                           ::setuid(nobody->pw_uid) == 0);
    };
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    const testsupport::ChildEnd end = testsupport::ChildProcess(argv, setup).Wait();
    if (end.code != 0) {
        const int code = end.code;
        *error = program + " failed (status " + std::to_string(code) + ")" +
                 (code == 126 ? ": the test could not become the user nobody" : "") +
                 (code == 127 ? ": the program could not be started" : "") + ":\n" + Tail(log) +
                 Tail(dir_ + "/server.log");
        return false;
    }
    return true;
}

bool PostgresServer::Start(std::string* error)
{
    if (dir_.empty()) {
        dir_ = folder_.emplace("benchmate-pg").Path();
        if (::geteuid() == 0) {
            struct passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                *error = "cannot hand the temporary folder to the user nobody";
                return false;
            }
        }
        if (!Run("initdb",
                 {"-D", dir_ + "/data", "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C",
                  "--no-sync"},
                 error))
            return false;
        // Only the socket in our own folder; nothing on the network. The data need not
        // survive a crash of the machine.
        std::ofstream conf(dir_ + "/data/postgresql.conf", std::ios::app);
        conf << "listen_addresses = ''\n"
             << "unix_socket_directories = '" << dir_ << "'\n"
             << "port = " << kSocketPort << "\n"
             << "max_connections = 40\nshared_buffers = 16MB\n"
             << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
        if (!conf) {
            *error = "cannot write the server's settings";
            return false;
        }
    }
    if (!Run("pg_ctl",
             {"-D", dir_ + "/data", "-l", dir_ + "/server.log", "-w", "-t", "60", "start"}, error))
        return false;
    running_ = true;
    return true;
}

bool PostgresServer::Stop(std::string* error)
{
    if (!running_) return true;
    if (!Run("pg_ctl", {"-D", dir_ + "/data", "-m", "fast", "-w", "-t", "60", "stop"}, error))
        return false;
    running_ = false;
    return true;
}

std::string PostgresServer::Url() const
{
    return "postgresql:///postgres?host=" + dir_ + "&port=" + std::to_string(kSocketPort) +
           "&user=postgres";
}

PostgresServer::~PostgresServer()
{
    std::string ignored;
    if (running_ &&
        !Run("pg_ctl", {"-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}, &ignored))
        folder_->Keep();  // left in place rather than removed under a running server
}
