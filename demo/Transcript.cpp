#include "demo/Transcript.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace QuorvelDemo {

void say(const char* format, ...) noexcept {
  // On the stack: no allocation. A pipe takes up to this many bytes in one
  // write, so a line never mixes with another writer's output.
  char line[4096];
  va_list arguments;
  va_start(arguments, format);
  const int formatted = std::vsnprintf(line, sizeof line - 1, format, arguments);
  va_end(arguments);
  std::size_t length = formatted < 0 ? 0 : static_cast<std::size_t>(formatted);
  if (length > sizeof line - 2) {
    length = sizeof line - 2;
  }
  line[length++] = '\n';
  for (std::size_t written = 0; written < length;) {
    const ssize_t wrote = ::write(STDOUT_FILENO, line + written, length - written);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return;
    }
    written += static_cast<std::size_t>(wrote);
  }
}

}  // namespace QuorvelDemo
