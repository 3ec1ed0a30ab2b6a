// vmpeak CMD...: runs CMD and prints its VmPeak and VmHWM lines (KiB) from
// /proc to standard error just before it exits; its exit status is CMD's.
// A statically linked program has no allocator to hook, so the figures are
// read at the moment the kernel reports the exit (PTRACE_O_TRACEEXIT).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char** argv) {
    pid_t pid = fork();
    if (pid == 0) { ptrace(PTRACE_TRACEME, 0, 0, 0); execvp(argv[1], argv + 1); _exit(127); }
    int st; waitpid(pid, &st, 0);
    ptrace(PTRACE_SETOPTIONS, pid, 0, PTRACE_O_TRACEEXIT);
    ptrace(PTRACE_CONT, pid, 0, 0);
    for (;;) {
        if (waitpid(pid, &st, 0) < 0) break;
        if (WIFEXITED(st)) return WEXITSTATUS(st);
        if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
        int sig = 0;
        if (WIFSTOPPED(st) && (st >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            char path[64], line[256]; snprintf(path, sizeof path, "/proc/%d/status", pid);
            FILE* f = fopen(path, "r");
            while (f && fgets(line, sizeof line, f))
                if (!strncmp(line, "VmPeak", 6) || !strncmp(line, "VmHWM", 5)) fputs(line, stderr);
            if (f) fclose(f);
        } else if (WIFSTOPPED(st) && WSTOPSIG(st) != SIGTRAP) sig = WSTOPSIG(st);
        ptrace(PTRACE_CONT, pid, 0, sig);
    }
    return 0;
}
