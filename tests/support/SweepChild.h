// One point of a sweep run in a child process of its own, for a scenario
// whose state the SDK keeps process-wide (its start-up, its libraries'
// starts): the child is forked from a test program that has made nothing of
// the SDK yet, says what happened on a pipe (its standard error, the SDK's
// log among it) and ends with _exit, telling whether the allocation armed
// for it failed.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace QuorvelAds::testing {

// How a point's child ends: the allocation armed failed, or it never came
// (the sweep has passed the scenario's last allocation).
inline constexpr int kFailureCame = 0;
inline constexpr int kNoFailureCame = 1;

// Writes `line` to standard error at once, among the SDK's lines.
inline void sayToStandardError(std::string_view line) {
  const std::string text = std::string(line) + "\n";
  const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
  static_cast<void>(written);
}

// What a point's child said, and how it ended.
struct ChildPoint {
  std::string said;
  // Why the child could not be run, or what is wrong in how it ended (a
  // signal, an exit status of neither kind); empty when it ended well.
  std::string fault;
  // Whether its allocation failed (or it did not end well), so that the
  // sweep goes on.
  bool failureCame = false;
};

// Forks; the child runs `point` with the pipe's writing end (it ends the
// child with _exit); this process gathers what the child wrote until it
// ends.
template <class Point>
ChildPoint runPointInChild(Point&& point) {
  ChildPoint outcome;
  std::array<int, 2> channel{};
  if (pipe2(channel.data(), O_CLOEXEC) != 0) {
    outcome.fault = std::string("pipe: ") + std::strerror(errno);
    return outcome;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    point(channel[1]);
    _exit(kNoFailureCame);
  }
  close(channel[1]);
  std::array<char, 4096> buffer{};
  for (ssize_t got = 0; (got = read(channel[0], buffer.data(), buffer.size())) != 0;) {
    if (got > 0) {
      outcome.said.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(channel[0]);
  if (child < 0) {
    outcome.fault = std::string("fork: ") + std::strerror(errno);
    return outcome;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    outcome.fault = "ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + "); ";
  } else if (WEXITSTATUS(status) != kFailureCame && WEXITSTATUS(status) != kNoFailureCame) {
    outcome.fault = "exited with status " + std::to_string(WEXITSTATUS(status)) + "; ";
  }
  outcome.failureCame = !WIFEXITED(status) || WEXITSTATUS(status) != kNoFailureCame;
  return outcome;
}

}  // namespace QuorvelAds::testing
