// An environment named "Test" holding these variables, for the env tests.
#pragma once

#include <utility>
#include <vector>

#include "model/records.hpp"

namespace sorvel::test {

inline Environment env_of(std::vector<EnvVar> vars) {
  Environment e;
  e.name = "Test";
  e.variables = std::move(vars);
  return e;
}

}  // namespace sorvel::test
