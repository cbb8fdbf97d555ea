#pragma once
// The network graph run on the CPU in float32, one op at a time with plain
// loops, exactly as net/graph.h states each op: the yardstick for the model
// itself and for the GPU runner. Slow on purpose; tests only.
#include <vector>

#include "net/graph.h"

namespace zvtest {

// Runs `graph` (as loadGraph returns it) on `inputHWC`, the input tensor in
// height, width, channel order (row 0 = top of the picture), and returns the
// first output tensor in the same order. When `activations` is given it
// receives every tensor's values by tensor index (empty for constants): the
// other outputs are there. Throws
// std::invalid_argument when the input's size is not the input tensor's.
std::vector<float> runReference(const zv::net::Graph& graph, const std::vector<float>& inputHWC,
                                std::vector<std::vector<float>>* activations = nullptr);

}  // namespace zvtest
