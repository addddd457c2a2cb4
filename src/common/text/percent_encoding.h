#pragma once
// Percent-encoding of URL parts and form values.

#include <string>
#include <string_view>

namespace zyn {

// Every byte outside A-Z a-z 0-9 - . _ ~ and the characters of `alsoKept`
// as %XX, upper case.
std::string percentEncode(std::string_view bytes, std::string_view alsoKept = {});

}  // namespace zyn
