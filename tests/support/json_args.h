#pragma once
// The JSON values tests pass to remote calls and compare answers with.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "common/text/json_helper.h"

namespace zyn::test {

inline JsonValue n(int64_t v) { return JsonValue::number(v); }
inline JsonValue s(std::string v) { return JsonValue::string(std::move(v)); }

// The JsonMemberError of a test reading an answer: a member the answer lacks
// stops the test's step with the member's name.
[[noreturn]] inline void semMembro(std::string_view nome, JsonMemberFault) {
  throw std::runtime_error("sem o membro " + std::string(nome));
}

// The text parsed; a text that is not JSON fails the test.
inline JsonValue json(std::string_view text) {
  auto value = JsonValue::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(JsonValue());
}

}  // namespace zyn::test
