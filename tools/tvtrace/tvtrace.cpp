/* tvtrace: the trace viewer. Owns the trace queue and prints every line that arrives. */
#include "pm/os2.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Written by the handler and polled by the read loop in main. volatile sig_atomic_t is the kind of
// object a signal handler may portably write.
volatile std::sig_atomic_t gStop = 0;

/* A stop request may land just before the viewer enters its wait; the alarm re-armed here
 * interrupts that wait a second later, so the request is never slept through. */
void OnSignal(int)
{
    gStop = 1;
    // SIGALRM lands in this same handler, so the alarm repeats every second until the process
    // ends, not just once.
    alarm(1);
}

void Usage(FILE *f)
{
    std::fputs(
        "usage: tvtrace [--queue NAME] [--out FILE] [--count N] [--timeout SECONDS] [--ready FILE]\n"
        "\n"
        "Owns the trace queue (default \\QUEUES\\PRINTF32) and prints each line as\n"
        "  M HH:MM:SS<TAB>PID<TAB>TEXT\n"
        "where M is '*' for a line that rang the bell and ' ' otherwise, HH:MM:SS the local\n"
        "time the line was sent and PID the sending process. Control characters in TEXT are\n"
        "shown as ^X.\n"
        "\n"
        "  --queue NAME       queue to own\n"
        "  --out FILE         append the lines to FILE instead of standard output\n"
        "  --count N          exit after N lines\n"
        "  --timeout SECONDS  exit after that many seconds\n"
        "  --ready FILE       create FILE once the queue exists\n"
        "\n"
        "Refuses to start (exit code 2) when another viewer owns the queue.\n",
        f);
}

// Accepts a whole decimal number and leaves *out untouched on failure. A null s is allowed because
// main passes one when the option is the last argument.
bool ParseNumber(const char *s, unsigned long *out)
{
    if (!s || !*s)
        return false;
    char *end = nullptr;
    // strtoul reports overflow only through errno and does not clear it on success, so a stale
    // value would reject good input.
    errno = 0;
    unsigned long v = std::strtoul(s, &end, 10);
    // *end catches trailing text such as "12x". The sign test is needed because strtoul accepts
    // "-1" and wraps it to ULONG_MAX.
    if (errno || *end || s[0] == '-')
        return false;
    *out = v;
    return true;
}

/* The text as the terminal should see it: a traced subject or file name must not be able to
 * send escape sequences to the viewer's terminal. */
std::string Printable(const char *text, std::size_t n)
{
    std::string out;
    // Stops at n or at the first NUL, so text needs no terminator.
    for (std::size_t i = 0; i < n && text[i]; ++i) {
        // With a signed char, bytes from 0x80 up would compare below 0x20 and be taken for control
        // characters.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t' || (c >= 0x20 && c != 0x7f)) {
            out += static_cast<char>(c);
        } else {
            out += '^';
            // Adding '@' (0x40) gives caret notation: ESC, 0x1b, becomes 0x5b and prints as "^[".
            // DEL lies outside that range and gets '?'.
            out += static_cast<char>(c == 0x7f ? '?' : c + '@');
        }
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const char *queue = "\\QUEUES\\PRINTF32";
    const char *outPath = nullptr;
    const char *readyPath = nullptr;
    unsigned long count = 0, timeout = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--queue" && v) {
            queue = v;
        } else if (a == "--out" && v) {
            outPath = v;
        } else if (a == "--ready" && v) {
            // The next two branches are empty because ParseNumber stores the value within the
            // condition; a bad number falls through to the usage error.
            readyPath = v;
        } else if (a == "--count" && ParseNumber(v, &count)) {
        } else if (a == "--timeout" && ParseNumber(v, &timeout)) {
        } else {
            Usage(stderr);
            return 1;
        }
        // Steps over the value; every option that reaches this point takes one.
        ++i;
    }

    FILE *out = stdout;
    // Opened before the queue is created, so a bad path exits without ever owning the queue.
    if (outPath && !(out = std::fopen(outPath, "a"))) {
        std::fprintf(stderr, "tvtrace: cannot open %s: %s\n", outPath, std::strerror(errno));
        return 1;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal; // no SA_RESTART: the wait for the next line must end
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // Must be in place before any alarm is set, since the default action of SIGALRM kills the
    // process.
    sigaction(SIGALRM, &sa, nullptr);

    HQUEUE hq = NULLHANDLE;
    APIRET rc = DosCreateQueue(&hq, QUE_FIFO, queue);
    if (rc == ERROR_QUE_DUPLICATE) {
        std::fprintf(stderr, "tvtrace: another viewer owns %s\n", queue);
        return 2;
    }
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "tvtrace: cannot create %s, rc=%lu\n", queue,
                     static_cast<unsigned long>(rc));
        return 2;
    }
    // A timeout ends the loop through OnSignal just as Ctrl-C does, with status 0. Zero means no
    // limit.
    if (timeout)
        alarm(static_cast<unsigned>(timeout));
    // Comes after DosCreateQueue, so whoever waits for the file can rely on the queue existing.
    if (readyPath) {
        int fd = open(readyPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            close(fd);
    }

    int status = 0;
    for (unsigned long lines = 0; !gStop && (count == 0 || lines < count);) {
        REQUESTDATA req{};
        ULONG cb = 0;
        PVOID data = nullptr;
        BYTE prio = 0;
        rc = DosReadQueue(hq, &req, &cb, &data, 0, DCWW_WAIT, &prio, NULLHANDLE);
        // Back to the loop condition, which tests gStop; an interrupted wait does not count as a
        // line.
        if (rc == ERROR_INTERRUPT)
            continue;
        if (rc != NO_ERROR) {
            std::fprintf(stderr, "tvtrace: reading %s failed, rc=%lu\n", queue,
                         static_cast<unsigned long>(rc));
            status = 2;
            break;
        }
        // The sign of the length carries the bell flag: a cb holding -5 means five bytes of text
        // with '*' in the first column. Widening before the negation keeps the most negative
        // 32-bit LONG from overflowing.
        LONG length = static_cast<LONG>(cb);
        std::size_t n = length < 0 ? static_cast<std::size_t>(-static_cast<long long>(length))
                                   : static_cast<std::size_t>(length);
        time_t when = static_cast<time_t>(req.ulData);
        struct tm tm {};
        localtime_r(&when, &tm);
        char stamp[16];
        std::strftime(stamp, sizeof stamp, "%H:%M:%S", &tm);
        std::string text = Printable(static_cast<const char *>(data), n);
        std::fprintf(out, "%c %s\t%lu\t%s\n", length < 0 ? '*' : ' ', stamp,
                     static_cast<unsigned long>(req.pid), text.c_str());
        // Output to a file or pipe is block buffered, so without this lines would show up late.
        std::fflush(out);
        // Each element's memory is the reader's to release, and only now, after Printable has
        // copied the text.
        DosFreeMem(data);
        ++lines;
    }

    DosCloseQueue(hq);
    if (out != stdout)
        std::fclose(out);
    DosExit(EXIT_PROCESS, status);
}
