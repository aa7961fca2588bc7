/* Runs a command and prints its wall time and peak resident memory. A small C
 * parent, so that the child's figure is not inflated by a large parent's
 * memory at the moment of the spawn.
 *
 *   peak COMMAND [ARGUMENT...] <INPUT >OUTPUT    prints "SECONDS KIB" on stderr */
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid;
    if (posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0) {
        return 3;
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) {
        return 4;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    fprintf(stderr, "%.9f %ld\n", (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9,
            usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 5;
}
