// quarrix-extract: unpacks archives with the engine, for scripts,
// benchmarks and comparisons with other tools.
#include "engine/batch.h"
#include "engine/extract.h"
#include "engine/trash.h"
#include "version.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char kUsage[] =
    "usage: quarrix-extract [-j THREADS] [--password-file FILE] [--existing ask|replace|skip|keep-both]\n"
    "                       [--each-folder] [--keep-macos-files] [--nested] [--trash] -d DEST ARCHIVE...\n";

// Returns the exit status for a command line that cannot be used, so that main can print and leave
// in one statement.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Help that was asked for is a result, not an error: it goes to standard output, where it can be
// piped, and the status is 0.
int help() {
    std::fputs(kUsage, stdout);
    std::fputs("\n"
               "Extracts each ARCHIVE into the existing folder DEST. Nothing is written\n"
               "outside DEST, and a file appears under its name only once it is whole\n"
               "and its checks have passed.\n"
               "\n"
               "  -d DEST      the folder to extract into\n"
               "  -j THREADS   threads for the whole run, archives at once included\n"
               "               (0, the default: as many as help)\n"
               "  --password-file FILE\n"
               "               the passwords of encrypted entries, one a line (without\n"
               "               its line end), up to 64: each encrypted archive tries\n"
               "               them in turn. When none opens it, the password is asked\n"
               "               on the terminal when standard input is one (three\n"
               "               tries), and the archive fails otherwise; so too without\n"
               "               the file. There is no option that takes a password\n"
               "               itself: others could read it.\n"
               "  --existing ask|replace|skip|keep-both\n"
               "               what to do with a file that is in DEST already: ask on\n"
               "               the terminal (the default when standard input is one),\n"
               "               replace it, skip the archive's (the default otherwise;\n"
               "               each one skipped is named), or keep both, the new one as\n"
               "               NAME (2).EXT. A file of the same contents is left alone.\n"
               "  --each-folder\n"
               "               each archive into a new folder named after it, unless it\n"
               "               holds a single file or one top-level folder\n"
               "  --keep-macos-files\n"
               "               write what macOS's archiver adds for Finder too: the\n"
               "               __MACOSX folder, .DS_Store files and AppleDouble ._NAME\n"
               "               files, which are left out otherwise (each archive says\n"
               "               how many)\n"
               "  --trash      each archive extracted with no failure into the desktop's\n"
               "               trash, a split archive with all its segments; one that\n"
               "               cannot go stays, which does not fail it\n"
               "  --nested     unpacks the .zip files extracted too, each into a new\n"
               "               folder named after it where it landed, which takes its\n"
               "               place, down to three levels of archives inside archives\n"
               "  --help       this text\n"
               "  --version    the program's version\n"
               "\n"
               "Prints NAME: failed: REASON for each archive that failed, and with\n"
               "--trash NAME: moved to the trash, or NAME: not moved to the trash: REASON.\n"
               "Exits 0 when every archive was extracted completely, 1 when any failed,\n"
               "2 on a usage error.\n",
               stdout);
    return 0;
}

using quarrix::archive::PasswordRequest;
using quarrix::archive::Secret;

// Longest password read; a line is read into a fixed buffer so that no
// copy of it is left behind when a growing string moves.
constexpr std::size_t kMaxPassword = 1024;

// The writes go through a volatile pointer because the compiler could otherwise drop them as dead:
// the buffer is not read again before it goes out of scope.
void wipe(char *p, std::size_t n) {
    volatile char *v = p;
    for (std::size_t i = 0; i < n; ++i)
        v[i] = 0;
}

// Passwords a password file may hold: with the three prompts after them,
// fewer than the engine's tries for one archive.
constexpr std::size_t kMaxFilePasswords = 64;

// Reads one line (without its newline and a trailing CR) from f into a Secret.
// False when the line is longer than kMaxPassword (tooLong then says so) or
// nothing could be read.
bool readPasswordLine(std::FILE *f, Secret &out, bool *tooLong = nullptr) {
    // Both ways out of this function wipe the buffer first; a new early return has to do the same.
    char buf[kMaxPassword + 1];
    std::size_t n = 0;
    // Tells an empty line from the end of the input: a lone newline leaves n at 0 but returns true
    // with an empty Secret, while EOF at once returns false.
    bool any = false;
    int c;
    while ((c = std::getc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // Checked before the character is stored, so n never passes kMaxPassword: 1024 characters
        // and a newline are accepted, a 1025th character is refused. The rest of such a line stays
        // unread.
        if (n == kMaxPassword) {
            wipe(buf, sizeof buf);
            if (tooLong)
                *tooLong = true;
            return false;
        }
        buf[n++] = static_cast<char>(c);
    }
    // Lets a file with Windows line ends work: "abc\r\n" has n at 4 here and gives the three
    // characters "abc".
    if (n > 0 && buf[n - 1] == '\r')
        --n;
    out = Secret(std::string_view(buf, n));
    wipe(buf, sizeof buf);
    return any;
}

// The passwords of --password-file, one a line, each tried in turn on
// every encrypted archive.
bool loadPasswordFile(const std::string &path, std::vector<Secret> &out) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "quarrix-extract: %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    // On Linux fopen opens a folder for reading without complaint and only the reads fail, so the
    // folder is recognised here to give the user the real reason.
    struct stat st {};
    if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        std::fprintf(stderr, "quarrix-extract: %s: is a folder, not a file holding the password\n", path.c_str());
        return false;
    }
    std::setvbuf(f, nullptr, _IONBF, 0); // no stdio buffer holding a copy
    bool tooLong = false;
    // The size is tested before the read, and with <= so that one line beyond the limit is still
    // taken: a file of exactly 64 lines ends with 64 entries, one of 65 or more stops at 65, which
    // the check further down reports. A blank line counts as an empty password.
    for (Secret line; out.size() <= kMaxFilePasswords && readPasswordLine(f, line, &tooLong);)
        out.push_back(std::move(line));
    std::fclose(f);
    if (out.empty()) {
        std::fprintf(stderr, "quarrix-extract: %s: no password in its first line\n", path.c_str());
        return false;
    }
    if (tooLong) {
        std::fprintf(stderr, "quarrix-extract: %s: line %zu is longer than %zu bytes\n", path.c_str(), out.size() + 1,
                     kMaxPassword);
        return false;
    }
    if (out.size() > kMaxFilePasswords) {
        std::fprintf(stderr, "quarrix-extract: %s: more than %zu passwords\n", path.c_str(), kMaxFilePasswords);
        return false;
    }
    return true;
}

// Asks on the terminal with echo off; up to kTries per archive.
// While echo is off, an interrupt must not leave the terminal without it:
// the handler puts the saved settings back, then ends the program as the
// signal would have (tcsetattr is safe in a signal handler).
termios g_savedTerminal{};

// Has C linkage, as a handler handed to signal should. It reads g_savedTerminal, which therefore
// has to be filled before the handler is installed.
extern "C" void restoreTerminalAndDie(int sig) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    // The default action has to be back before the raise, or the signal would only enter this
    // handler again. Ending by the signal itself lets a calling shell see that the program was
    // interrupted.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Counts the prompts of a single archive; main gets a fresh count by building a new object for the
// next one. An empty result means that no password is to be had here: the tries are used up, or no
// line could be read.
class TerminalPrompt {
public:
    std::optional<Secret> operator()(const PasswordRequest &request) {
        constexpr int kTries = 3;
        // Stands before the check of the tries, so that the third wrong password is reported as
        // well, although no prompt follows it.
        if (request.previousWasWrong)
            std::fputs("Wrong password\n", stderr);
        if (tries_ >= kTries)
            return std::nullopt;
        ++tries_;
        // Echo goes off before the prompt shows: nothing typed at the
        // prompt can ever be echoed.
        termios saved{};
        // tcgetattr fails when standard input is no terminal. Then no setting is changed, no
        // handler installed, and nothing has to be put back below.
        const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
        void (*oldInt)(int) = SIG_DFL;
        void (*oldTerm)(int) = SIG_DFL;
        if (terminal) {
            // The order matters: first the settings the handler will restore, then the handlers,
            // and only then echo off. A signal at any point in between finds what it needs to
            // leave the terminal as it was.
            g_savedTerminal = saved;
            oldInt = std::signal(SIGINT, restoreTerminalAndDie);
            oldTerm = std::signal(SIGTERM, restoreTerminalAndDie);
            termios quiet = saved;
            // ECHO off hides what is typed, while ECHONL still echoes the newline, so that the
            // next message starts on its own line after Enter.
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            quiet.c_lflag |= ECHONL;
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
        std::fprintf(stderr, "Password for %s: ", request.archivePath.c_str());
        std::fflush(stderr);
        Secret secret;
        // No tooLong is passed: a line beyond the limit is handled like the end of the input and
        // gives no password.
        const bool ok = readPasswordLine(stdin, secret);
        if (terminal) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
            // The former handlers return only after echo is back on; the other way round, a signal
            // in between could end the program with echo still off.
            std::signal(SIGINT, oldInt);
            std::signal(SIGTERM, oldTerm);
        }
        // Without Enter no newline was echoed, so one is written to end the prompt's line.
        if (!ok) {
            std::fputc('\n', stderr);
            return std::nullopt;
        }
        return secret;
    }

private:
    int tries_ = 0;
};

using quarrix::archive::ExistingAnswer;
using quarrix::archive::ExistingFile;

// Ask is the one value that can change during a run: ExistingFiles replaces it by Replace or Skip
// after an "all" answer or the end of the input.
enum class ExistingPolicy { Ask, Replace, Skip, KeepBoth };

// Matches the whole word in lower case; anything else gives no value, which main turns into the
// usage text.
std::optional<ExistingPolicy> parseExisting(const std::string &value) {
    if (value == "ask")
        return ExistingPolicy::Ask;
    if (value == "replace")
        return ExistingPolicy::Replace;
    if (value == "skip")
        return ExistingPolicy::Skip;
    if (value == "keep-both")
        return ExistingPolicy::KeepBoth;
    return std::nullopt;
}

// Answers for files that are there already: the policy, or the terminal's
// answer; "all" answers hold for the rest of the run. Skipped ones are named.
class ExistingFiles {
public:
    explicit ExistingFiles(ExistingPolicy policy) : policy_(policy) {}

    // Called with the archive's name only for the message; the answer depends on the policy and
    // the file. A skip is reported here in one place, whether the policy or the user chose it.
    ExistingAnswer operator()(const std::string &archive, const ExistingFile &file) {
        ExistingAnswer answer = ExistingAnswer::Skip;
        switch (policy_) {
        case ExistingPolicy::Replace: answer = ExistingAnswer::Replace; break;
        case ExistingPolicy::Skip: answer = ExistingAnswer::Skip; break;
        case ExistingPolicy::KeepBoth: answer = ExistingAnswer::KeepBoth; break;
        case ExistingPolicy::Ask: answer = ask(file); break;
        }
        if (answer == ExistingAnswer::Skip)
            std::fprintf(stderr, "%s: %s skipped: already there\n", archive.c_str(), file.path.c_str());
        return answer;
    }

private:
    // Repeats the question until the answer starts with a known letter. An empty line is no choice
    // and asks again, so that Enter alone replaces nothing.
    ExistingAnswer ask(const ExistingFile &file) {
        for (;;) {
            std::fprintf(stderr,
                         "%s exists (%llu bytes; the archive's: %llu bytes). [r]eplace, replace [a]ll, [s]kip, "
                         "s[k]ip all, keep [b]oth? ",
                         file.path.c_str(), static_cast<unsigned long long>(file.existingSize),
                         static_cast<unsigned long long>(file.newSize));
            std::fflush(stderr);
            // Only the first character counts, and the rest of the line is read away, or it would
            // answer the next question: "skip" is taken as s, and "kip" is dropped. When the first
            // character is already the newline or EOF, the inner loop does not run.
            const int c = std::getchar();
            for (int rest = c; rest != '\n' && rest != EOF;)
                rest = std::getchar();
            switch (c) {
            case 'r': return ExistingAnswer::Replace;
            // Changing the policy makes the answer last: later files take the Replace branch above
            // and never come back to this question.
            case 'a': policy_ = ExistingPolicy::Replace; return ExistingAnswer::Replace;
            case 's': return ExistingAnswer::Skip;
            case 'k': policy_ = ExistingPolicy::Skip; return ExistingAnswer::Skip;
            case 'b': return ExistingAnswer::KeepBoth;
            case EOF: policy_ = ExistingPolicy::Skip; return ExistingAnswer::Skip; // nobody to ask any more
            default: break;
            }
        }
    }

    ExistingPolicy policy_;
};

} // namespace

// Reads the options, checks the folder and the password file before any extraction, then starts
// one Batch and reports its outcomes in the order of the command line.
int main(int argc, char **argv) {
    quarrix::archive::prepareProcess();

    int threads = 0;
    std::string dest;
    std::string passwordFile;
    // Stays empty unless the option is given, because the default depends on whether standard
    // input is a terminal, which is looked up after parsing.
    std::optional<ExistingPolicy> existingPolicy;
    bool eachFolder = false;
    bool keepMacFiles = false;
    bool trash = false;
    bool nested = false;
    std::vector<std::string> archives;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Acts as soon as it is met, whatever follows; an unusable argument before it has already
        // ended in the usage text.
        if (arg == "--help" || arg == "-h")
            return help();
        if (arg == "--version") {
            std::printf("quarrix-extract %s\n", quarrix::kVersionText);
            return 0;
        }
        // When the value is missing, the condition fails and the argument falls through to the
        // test for a leading dash, which prints the usage. The other options with a value rely on
        // the same path.
        if (arg == "--password-file" && i + 1 < argc) {
            passwordFile = argv[++i];
            continue;
        }
        if (arg == "--existing" && i + 1 < argc) {
            if (!(existingPolicy = parseExisting(argv[++i])))
                return usage();
            continue;
        }
        if (arg == "--each-folder") {
            eachFolder = true;
            continue;
        }
        if (arg == "--keep-macos-files") {
            keepMacFiles = true;
            continue;
        }
        if (arg == "--trash") {
            trash = true;
            continue;
        }
        if (arg == "--nested") {
            nested = true;
            continue;
        }
        if ((arg == "-j" || arg == "-d") && i + 1 < argc) {
            // The next argument is taken as it is, even with a leading dash. When an option is
            // repeated, the last value counts.
            const std::string value = argv[++i];
            if (arg == "-d") {
                dest = value;
                continue;
            }
            char *end = nullptr;
            // strtol sets errno on overflow but never clears it, so an old value would look like a
            // failure. The checks below refuse an empty value (end has not moved), trailing text
            // ("8x" stops at the x) and numbers outside 0 to 1024, which also keeps the cast to
            // int exact.
            errno = 0;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (errno != 0 || end == value.c_str() || *end != '\0' || n < 0 || n > 1024)
                return usage();
            threads = static_cast<int>(n);
        } else if (arg == "--") {
            // After "--" everything is an archive, so names that begin with a dash can be given.
            // This loop uses up the arguments, which ends the outer one too.
            for (++i; i < argc; ++i)
                archives.emplace_back(argv[i]);
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else {
            // An empty argument also lands here, since the dash test needs a first character.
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

    // Loaded before the batch exists, so a bad password file ends the program with nothing
    // extracted. The password callback refers to this vector, which therefore has to outlive the
    // batch.
    std::vector<Secret> filePasswords;
    if (!passwordFile.empty() && !loadPasswordFile(passwordFile, filePasswords))
        return 2;
    // Unbuffered, so that no stdio buffer keeps a copy of a typed password.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    const bool onTerminal = ::isatty(STDIN_FILENO); // one terminal for both questions
    if (!existingPolicy)
        existingPolicy = onTerminal ? ExistingPolicy::Ask : ExistingPolicy::Skip;
    else if (*existingPolicy == ExistingPolicy::Ask && !onTerminal)
        existingPolicy = ExistingPolicy::Skip; // nobody to ask
    // One object for the whole run, since an "all" answer given for one archive has to hold for
    // those after it.
    ExistingFiles existing(*existingPolicy);

    // The callbacks set below capture local variables by reference; those have to be declared
    // before the batch, so that they are destroyed after it.
    quarrix::archive::Options options;
    options.threads = threads;
    options.ownFolder = eachFolder;
    options.keepMacMetadata = keepMacFiles;
    options.nested = nested;
    // Held for all the archives: each lands in this very folder.
    std::string heldError;
    options.heldDestination = quarrix::archive::HeldFolder::open(dest, heldError);
    // The archive being reported on: the batch asks only about that one.
    struct Current {
        // Points into archives, which must not grow or shrink once the loop below has started.
        const std::string *archive = nullptr;
        std::size_t filePasswordsTried = 0;
        TerminalPrompt terminal; // three tries for each archive
        bool asked = false;      // on the terminal
    };
    // The callbacks capture this pointer by reference, not the object, so putting a new Current in
    // it resets the passwords tried and the prompts for them as well.
    auto current = std::make_unique<Current>();
    if (!filePasswords.empty() || onTerminal)
        options.password = [&filePasswords, &current,
                            onTerminal](const PasswordRequest &request) -> std::optional<Secret> {
            Current &c = *current;
            // The file's passwords go first, one for each call. With two in the file and a
            // terminal, calls 1 and 2 return those, calls 3 to 5 prompt, and a sixth gets nothing.
            // Without a terminal the third call already gets nothing.
            if (c.filePasswordsTried < filePasswords.size())
                return filePasswords[c.filePasswordsTried++];
            if (!onTerminal)
                return std::nullopt;
            PasswordRequest ask = request;
            // After the file's passwords have failed, the first prompt comes with previousWasWrong
            // set but asked still false, so "Wrong password" is not shown. From the second prompt
            // on, asked is true and the engine's word counts.
            ask.previousWasWrong = request.previousWasWrong && c.asked; // the file's failing is no typing mistake
            c.asked = true;
            return c.terminal(ask);
        };
    options.existing = [&existing, &current](const ExistingFile &file) { return existing(*current->archive, file); };

    // Several archives at once; what is printed follows the order given.
    // -j bounds the whole run, archives at once included.
    quarrix::archive::Batch batch(archives, dest, options);
    // Once false it stays false; the loop goes on after a failure, so the other archives are still
    // reported.
    bool allOk = true;
    for (std::size_t i = 0; i < archives.size(); ++i) {
        const std::string &archive = archives[i];
        // Has to be in place, with its archive set, before the wait below: a question about this
        // archive reads both the name and the tries from it.
        current = std::make_unique<Current>();
        current->archive = &archive;
        const quarrix::archive::Outcome outcome = batch.wait(i);
        // These notes are printed for a failed archive too, ahead of its failure line, and like
        // all reports of the run they go to stderr.
        if (!outcome.folder.empty())
            std::fprintf(stderr, "%s: into %s/\n", archive.c_str(), outcome.folder.c_str());
        if (!outcome.leftOut.empty())
            std::fprintf(stderr, "%s: %zu macOS metadata file%s left out\n", archive.c_str(), outcome.leftOut.size(),
                         outcome.leftOut.size() == 1 ? "" : "s");
        for (const quarrix::archive::RenamedEntry &r : outcome.renamed)
            std::fprintf(stderr, "%s: %s stored as %s (%s)\n", archive.c_str(), r.name.c_str(), r.storedAs.c_str(),
                         r.reason.c_str());
        if (!outcome.renamedFor.empty())
            std::fprintf(stderr, "%s: names adjusted for %s\n", archive.c_str(), outcome.renamedFor.c_str());
        for (const std::string &note : outcome.notKept)
            std::fprintf(stderr, "%s: %s\n", archive.c_str(), note.c_str());
        // The cast makes the argument fit %llu whatever integer type the count has.
        if (outcome.innerArchivesUnpacked > 0)
            std::fprintf(stderr, "%s: %llu inner archive%s unpacked\n", archive.c_str(),
                         static_cast<unsigned long long>(outcome.innerArchivesUnpacked),
                         outcome.innerArchivesUnpacked == 1 ? "" : "s");
        // An archive left because of its depth is explained by the level limit; for the others the
        // engine's own reason is shown.
        for (const quarrix::archive::InnerArchiveLeft &left : outcome.innerArchivesLeft)
            if (left.tooDeep)
                std::fprintf(stderr, "%s: %s: not unpacked, nested more than %d levels\n", archive.c_str(),
                             left.path.c_str(), quarrix::archive::kNestedLevels);
            else
                std::fprintf(stderr, "%s: %s: not unpacked: %s\n", archive.c_str(), left.path.c_str(),
                             left.reason.c_str());
        if (!outcome.ok) {
            allOk = false;
            std::fprintf(stderr, "%s: failed: %s\n", archive.c_str(), outcome.reason.c_str());
        }
        // Once its outcome is final; a file that stays is no failure of the archive.
        if (trash) {
            // Called for failed archives too: whether one may go is left to moveToTrash. One that
            // stays is mentioned only when the result has a note.
            const quarrix::archive::TrashOutcome trashed = quarrix::archive::moveToTrash(outcome);
            if (trashed.moved)
                std::fprintf(stderr, "%s: moved to the trash\n", archive.c_str());
            else if (!trashed.note.empty())
                std::fprintf(stderr, "%s: not moved to the trash: %s\n", archive.c_str(), trashed.note.c_str());
        }
    }
    return allOk ? 0 : 1;
}
