// Proleptic Gregorian day arithmetic shared by the date conversions of
// Variants and of object properties. Day 0 is 1 January 1970.
#pragma once

#include <cstdint>

namespace kq::platform {

int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day);
unsigned DaysInMonth(int64_t year, unsigned month);  // month 1..12
bool IsLeapYear(int64_t year);

}  // namespace kq::platform
