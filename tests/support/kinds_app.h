// The trip planner: a second application beside the bicycle example, holding
// the kinds of answer the example leaves out. Its lists hide the values that
// another answer rules out, its array lists show the rows of an array in each
// style, and its object grid hides the rows that do not fit; it ends with a
// report.
#pragma once

#include <cstdint>

#include "tests/support/app_writer.h"

namespace kq::testing {

// Its MainAgenda: fills the array Places, shows the dialogs Trip, Where,
// When and Stay, then the report Summary.
extern const char kKindsMainAgenda[];

// The dialog "Trip": Season (a list: Summer, Winter); Activity (a list:
// Hiking, Sailing, Skiing, Skating), Equipment (a multiple-choice list:
// Boots, Tent, Life jacket, Skis, Skates; worked out again by Season's
// update event, since a multiple-choice list is no constraint) and Transport (a drop-down: Car,
// Train, Ferry, Snow coach) whose values the season rules out are hidden;
// Guide (Yes or No in a drop-down: a winter trip takes a guide, so No is
// hidden then); OK and Exit.
//
// The dialog "Where": the array Places (4 rows: Alps, Lakes, Coast, Forest)
// as a list whose row number goes to FirstPlace, as a drop-down whose row
// number goes to LastPlace, and as a multiple-choice list that marks each
// row in Visits (4 rows of 0 or 1); OK and Back.
//
// The dialog "When": StartDate (a date) and Nights (a whole number); OK and
// Back.
//
// The dialog "Stay": Region (radio buttons: Mountains, Lakes) and an object
// grid of Huts (region, beds and price of each); the huts of the other region
// are invalid and hidden, and a hut must be chosen; OK and Back.
//
// The report "Summary", an HTML page, names every answer.
inline constexpr int32_t kKindsSeasonId = 20;
inline constexpr int32_t kKindsActivityId = 21;
inline constexpr int32_t kKindsEquipmentId = 22;
inline constexpr int32_t kKindsTransportId = 23;
inline constexpr int32_t kKindsGuideId = 24;
inline constexpr int32_t kKindsPlacesId = 30;
inline constexpr int32_t kKindsFirstPlaceId = 31;
inline constexpr int32_t kKindsLastPlaceId = 32;
inline constexpr int32_t kKindsVisitsId = 33;
inline constexpr int32_t kKindsStartDateId = 40;
inline constexpr int32_t kKindsNightsId = 41;
inline constexpr int32_t kKindsRegionId = 50;
inline constexpr int32_t kKindsHutsId = 51;

// The dialog "Walking": a heading and OK. The engine's dialog model has no grid
// kind: a client handed kKindsPaceTable in its description shows there an
// attribute table of Pace (a list: Easy, Steady, Brisk) and Hours (a number
// for each pace). kKindsTableAgenda shows it before the summary, with a pace
// chosen first: a table shows no values of a list that has none.
inline constexpr int32_t kKindsPaceId = 52;
inline constexpr int32_t kKindsHoursId = 53;
extern const char kKindsTableAgenda[];
extern const char kKindsPaceTable[];

AppFileWriter KindsApplication();
// The trip planner with another main agenda (command procedure text).
AppFileWriter KindsApplication(const char* mainAgenda);

}  // namespace kq::testing
