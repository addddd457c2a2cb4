#pragma once
// isql-fb as a test's child program.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"

namespace zyn::test {

// Runs isql-fb with `arguments` (its options and the database) on SQL text.
// `environment` changes isql's own environment only: NAME=value sets a
// variable, a NAME alone unsets it. The text reaches isql as a file (-i),
// never on its standard input: what isql reads there passes its line editor,
// which drops every byte that is not ASCII unless the process has a UTF-8
// locale (a shell with LANG unset has none), -ch UTF8 or not. Past `bound`,
// when given, isql is killed and the result says timedOut.
ChildResult runIsql(const std::vector<std::string>& arguments, std::string_view sql,
                    const std::vector<std::string>& environment = {},
                    std::optional<std::chrono::milliseconds> bound = std::nullopt);

}  // namespace zyn::test
