#include "station/dashboard/ServeCommand.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "station/dashboard/DashboardServer.h"
#include "station/records/RecordsSettings.h"
#include "station/records/ReportSignature.h"

namespace {

constexpr const char kStationSettings[] = "./Tallyrig.ini";

const char kUsage[] =
    "usage: benchmate-records [--database URL|FILE] serve [--listen ADDR:PORT] [--token-file F]\n"
    "  A read-only web dashboard over the records, until SIGINT or SIGTERM.\n"
    "  --listen ADDR:PORT  where to listen (default 127.0.0.1:8080; port 0: any free one)\n"
    "  --token-file F      the token every request must carry (Authorization: Bearer TOKEN,\n"
    "                      or typed once into the login page); needed for any address but\n"
    "                      127.0.0.1\n"
    "The database: --database, else [Records] Database in ./Tallyrig.ini; [Records] KeyFile\n"
    "there checks the reports' signatures.\n";

int Refuse(const std::string& what)
{
    std::fprintf(stderr, "benchmate-records serve: %s\n", what.c_str());
    return 2;
}

int Usage(const std::string& problem)
{
    std::fprintf(stderr, "benchmate-records serve: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

struct ServeOptions {
    std::string database;
    std::string listen =
        std::string(DASHBOARD_DEFAULT_HOST) + ":" + std::to_string(DASHBOARD_DEFAULT_PORT);
    std::string tokenFile;
    bool help = false;
};

bool ParseServe(int argc, char** argv, ServeOptions* o, std::string* problem)
{
    bool command = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string* value = arg == "--database"     ? &o->database
                             : arg == "--listen"     ? &o->listen
                             : arg == "--token-file" ? &o->tokenFile
                                                     : nullptr;
        if (value) {
            if (i + 1 >= argc) {
                *problem = arg + " needs a value";
                return false;
            }
            *value = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            o->help = true;
        } else if (arg == "serve" && !command) {
            command = true;
        } else {
            *problem = "unknown argument " + arg;
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsServeCommand(int argc, char** argv)
{
    int at = 1;
    if (at < argc && std::string(argv[at]) == "--database") at += 2;
    return at < argc && std::string(argv[at]) == "serve";
}

bool ParseListenAddress(const std::string& text, std::string* host, int* port)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    std::string h = text.substr(0, colon);
    if (h.front() == '[') {
        if (h.size() < 3 || h.back() != ']') return false;
        h = h.substr(1, h.size() - 2);
    } else if (h.find(':') != std::string::npos) {
        return false;  // an IPv6 address needs its brackets
    }
    const std::string p = text.substr(colon + 1);
    if (p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    const int n = std::atoi(p.c_str());
    if (n > 65535) return false;
    *host = h;
    *port = n;
    return true;
}

int ServeRecords(int argc, char** argv)
{
    ServeOptions o;
    std::string problem;
    if (!ParseServe(argc, argv, &o, &problem)) return Usage(problem);
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string host;
    int port = 0;
    if (!ParseListenAddress(o.listen, &host, &port))
        return Usage("--listen takes ADDR:PORT, not " + o.listen);

    DashboardSettings settings;
    if (host != DASHBOARD_DEFAULT_HOST && o.tokenFile.empty())
        return Refuse("listening on " + host + " lets other machines in: it needs --token-file");
    if (!o.tokenFile.empty()) {
        if (!ReadDashboardToken(o.tokenFile, &settings.token, &problem)) return Refuse(problem);
        struct stat st {};
        if (::stat(o.tokenFile.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)))
            std::fprintf(stderr,
                         "benchmate-records serve: warning: others may read the token file %s "
                         "(chmod 600 it)\n",
                         o.tokenFile.c_str());
    }

    const RecordsSettings stationSettings = ReadRecordsSettings(kStationSettings);
    settings.database = o.database.empty() ? stationSettings.database : o.database;
    // Opening brings the schema up to date: the indexes the pages' questions need. A database
    // that is not there is refused, never made.
    std::string error;
    if (!RecordStore::Open(settings.database, &error, DatabaseAbsent::Refuse))
        return Refuse("cannot use the database " + ShownDatabase(settings.database) + ": " + error);
    if (!stationSettings.keyFile.empty()) {
        std::string key;
        if (ReadStationKey(stationSettings.keyFile, &key, &problem))
            settings.key = key;
        else
            std::fprintf(stderr, "benchmate-records serve: signatures are not checked: %s\n",
                         problem.c_str());
    }

    // SIGINT and SIGTERM reach one thread, which stops the server; the server's own threads
    // (started after this) inherit the blocked mask. A client gone away is no signal either.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    signal(SIGPIPE, SIG_IGN);

    DashboardServer server(settings);
    if (!server.Load(&error))
        return Refuse("cannot read the database " + ShownDatabase(settings.database) + ": " +
                      error);
    if (!server.Bind(host, port, &error)) return Refuse(error);
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::printf("benchmate-records: serving %s at http://%s:%d/\n",
                ShownDatabase(settings.database).c_str(), shownHost.c_str(), server.Port());
    std::fflush(stdout);

    std::atomic<bool> signalled{false};
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopping, &signal);
        signalled = true;
        server.Stop();
    });
    server.Run();
    // The server ended by itself: the waiting thread is let go with a signal of its own
    // (blocked everywhere else, so it stops nothing more).
    if (!signalled) kill(getpid(), SIGTERM);
    stopper.join();
    return 0;
}
