// The statistics of a run as one JSON document (`tarn scan --stats FILE`): totals, the rules with
// the most hits, the addresses with the most alerts, the protocol mix and the series by second.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/TrafficStatistics.h"

namespace tarn {

class TProtocolNames;

// How many rules and addresses the tables list.
inline constexpr size_t kStatisticsTop = 10;

// internalNetwork: the prefix that marks internal addresses. dropped: frames lost before analysis.
std::string StatisticsJson(const TTrafficCounts& counts, const TProtocolNames& names,
                           const std::string& internalNetwork, uint64_t dropped);

}  // namespace tarn
