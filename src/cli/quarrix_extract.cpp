// quarrix-extract: unpacks archives with the engine, for scripts,
// benchmarks and comparisons with other tools.
#include "engine/extract.h"
#include "version.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char kUsage[] = "usage: quarrix-extract [-j THREADS] -d DEST ARCHIVE...\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int help() {
    std::fputs(kUsage, stdout);
    std::fputs("\n"
               "Extracts each ARCHIVE into the existing folder DEST. Nothing is written\n"
               "outside DEST, and a file appears under its name only once it is whole\n"
               "and its checks have passed.\n"
               "\n"
               "  -d DEST      the folder to extract into\n"
               "  -j THREADS   worker threads (0, the default: as many as help)\n"
               "  --help       this text\n"
               "  --version    the program's version\n"
               "\n"
               "Prints NAME: failed: REASON for each archive that failed. Exits 0 when\n"
               "every archive was extracted completely, 1 when any failed, 2 on a usage\n"
               "error.\n",
               stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    quarrix::archive::prepareProcess();

    int threads = 0;
    std::string dest;
    std::vector<std::string> archives;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return help();
        if (arg == "--version") {
            std::printf("quarrix-extract %s\n", quarrix::kVersionText);
            return 0;
        }
        if ((arg == "-j" || arg == "-d") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "-d") {
                dest = value;
                continue;
            }
            char *end = nullptr;
            errno = 0;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (errno != 0 || end == value.c_str() || *end != '\0' || n < 0 || n > 1024)
                return usage();
            threads = static_cast<int>(n);
        } else if (arg == "--") {
            for (++i; i < argc; ++i)
                archives.emplace_back(argv[i]);
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else {
            archives.push_back(arg);
        }
    }
    if (dest.empty() || archives.empty())
        return usage();
    struct stat st {};
    if (::stat(dest.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "quarrix-extract: %s: %s\n", dest.c_str(), errno ? std::strerror(errno) : "not a folder");
        return 2;
    }

    quarrix::archive::Options options;
    options.threads = threads;
    bool allOk = true;
    for (const std::string &archive : archives) {
        const quarrix::archive::Outcome outcome = quarrix::archive::extractArchive(archive, dest, options);
        for (const quarrix::archive::RenamedEntry &r : outcome.renamed)
            std::fprintf(stderr, "%s: %s stored as %s (%s)\n", archive.c_str(), r.name.c_str(), r.storedAs.c_str(),
                         r.reason.c_str());
        if (!outcome.ok) {
            allOk = false;
            std::fprintf(stderr, "%s: failed: %s\n", archive.c_str(), outcome.reason.c_str());
        }
    }
    return allOk ? 0 : 1;
}
