// Valid values by exhaustive search over a generated configurator: the values
// that occur in some complete assignment satisfying every tree, table and
// procedure of the model, with the same meaning as the model's answer-set
// program. Where propagation and full consistency agree, the valid-value
// computation must give exactly these sets.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tests/support/config_generator.h"

namespace kq::testing {

// Per attribute (model order), the ascending value ids v such that some
// complete assignment satisfies the model, gives the attribute v and gives
// every OTHER answered attribute its answer: an attribute's own answer is
// relaxed, as the valid-value computation sees each attribute from its own
// viewpoint. Single-select models only (std::invalid_argument otherwise);
// the search is exhaustive, so keep the models small.
std::vector<std::vector<int32_t>> BruteForceValidValues(const ConfiguratorModel& model,
                                                        std::span<const ConfigAnswer> answers);

}  // namespace kq::testing
