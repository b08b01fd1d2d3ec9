// Runs one command and prints "<wall seconds> <peak RSS in KiB> <exit status>".
//
//   spawn_time <timeout s> <stdout file> <stderr file> <program> [args...]
//
// The benchmark driver is a Python process of some 20 MB; a child forked from it reports
// that size as its own peak RSS (the kernel keeps the pre-exec high-water mark), so the
// measured command is started from this small process instead.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

pid_t child_pid = -1;

void kill_child(int) {
    if (child_pid > 0) kill(child_pid, SIGKILL);
}

bool redirect(const char* path, int fd, int flags) {
    const int opened = open(path, flags, 0644);
    if (opened < 0) return false;
    const bool ok = dup2(opened, fd) >= 0;
    close(opened);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: spawn_time <timeout s> <stdout> <stderr> <program> [args...]\n");
        return 2;
    }
    const unsigned timeout = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    const auto start = std::chrono::steady_clock::now();
    child_pid = fork();
    if (child_pid < 0) return 3;
    if (child_pid == 0) {
        if (!redirect("/dev/null", 0, O_RDONLY) ||
            !redirect(argv[2], 1, O_WRONLY | O_CREAT | O_TRUNC) ||
            !redirect(argv[3], 2, O_WRONLY | O_CREAT | O_TRUNC)) {
            _exit(126);
        }
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    signal(SIGALRM, kill_child);
    alarm(timeout);
    int status = 0;
    struct rusage usage {};
    while (wait4(child_pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return 3;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto in_seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    const double cpu_seconds = in_seconds(usage.ru_utime) + in_seconds(usage.ru_stime);
    std::printf("%.9f %ld %d %.6f\n", seconds, usage.ru_maxrss, code, cpu_seconds);
    return 0;
}
