/*
 * Formats time-stamped status lines and writes them to standard error under one process-wide lock.
 */
#include "console/status_log.h"

#include "console/output.h"

#include <unistd.h>
#include <cstdio>
#include <mutex>

namespace console {

namespace {
std::mutex logMutex;
}

std::string formatStatusLine(std::string_view message, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024/01.
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line(stamp);
  line.append(message);
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  return line;
}

void logStatus(std::string_view message) {
  // Taken before the time is read, so stamps are read in the order lines are written.
  std::lock_guard<std::mutex> lock(logMutex);
  writeStderr(formatStatusLine(message, std::time(nullptr)));
}

void logFatal(std::string_view message) {
  logStatus(message);
  _exit(1);
}

}  // namespace console
