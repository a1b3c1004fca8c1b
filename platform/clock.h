// The clock the engine reads: the tick count of trace lines and watchdogs, and
// the current date and time. Tests install their own.
#pragma once

#include <cstdint>

namespace kq::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; wraps at 2^32 as the platform's does.
  virtual uint32_t TickCount() const = 0;
  // Local date and time as an OLE date (days since 1899-12-30).
  virtual double Now() const = 0;
  double Today() const;
};

// The real clock.
Clock& SystemClock();

// The process-wide clock; nullptr restores the real one. The caller keeps the
// object alive while it is installed.
void SetClock(Clock* clock);
Clock& CurrentClock();

uint32_t TickCount();
double Now();
double Today();

}  // namespace kq::platform
