// Starts one program and reports its own resource use.
//
//   bench_launch REPORT_FILE PROGRAM [ARGUMENT...]
//
// A program's peak memory as wait4 gives it includes the process it was forked from, and the
// benchmark programs are far larger than plovrix. This launcher is small (linked statically where
// that is possible), so the peak it reports is the program's own. It runs PROGRAM with the same
// standard handles, terminal and process group, waits for it, writes one line
//   <status> <user microseconds> <system microseconds> <peak resident KiB>
// to REPORT_FILE and ends with the program's status (128 plus the signal that ended it).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

int main(int argc, char** argv) {
  if (argc < 3) {
    static const char kUsage[] = "usage: bench_launch REPORT_FILE PROGRAM [ARGUMENT...]\n";
    (void)!write(2, kUsage, sizeof kUsage - 1);
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) return 125;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  // The launcher stays out of the way of every signal meant for the program's process group.
  for (int signal_number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGTTOU, SIGTTIN}) {
    signal(signal_number, SIG_IGN);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 125;
  }
  const int end = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* report = fopen(argv[1], "w");
  if (report) {
    fprintf(report, "%d %lld %lld %ld\n", end,
            static_cast<long long>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec,
            static_cast<long long>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec,
            usage.ru_maxrss);
    fclose(report);
  }
  return end;
}
