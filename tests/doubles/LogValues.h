// Logs a call in CallLog with its arguments as texts: strings as they are,
// numbers in decimal.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "CallLog.h"

template <typename... Values>
void LogValues(std::string name, const Values&... values) {
  std::vector<std::string> arguments;
  auto add = [&](const auto& value) {
    if constexpr (std::is_convertible_v<decltype(value), std::string>) {
      arguments.push_back(value);
    } else {
      arguments.push_back(std::to_string(value));
    }
  };
  (add(values), ...);
  LogCall(std::move(name), std::move(arguments));
}
