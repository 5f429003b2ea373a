#pragma once
// The time step of the routing unit tests that step a reservoir, a lake or
// an abstraction on their own.

namespace routing_test {

inline constexpr double kStep = 60.0;  // [min]

}  // namespace routing_test
