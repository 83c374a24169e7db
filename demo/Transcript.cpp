#include "demo/Transcript.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace QuorvelDemo {

void say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) {
    std::vsnprintf(line.data(), line.size() + 1, format, arguments);
  }
  va_end(arguments);
  // One write per line: a line never mixes with another writer's output.
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace QuorvelDemo
