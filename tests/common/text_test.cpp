/*
 * Checks that parseWholeInteger accepts only text that is wholly a decimal integer, with an
 * optional minus sign, that fits the target type, and takes blanks only where the IntegerBlanks
 * mode allows them. Anything else raises EConvertError quoting the input. The table runs every
 * case for int64_t, and a second test checks the int32_t limits.
 */
#include "common/text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/core/exceptions.h"

namespace zyn {
namespace {

TEST(Text, WholeIntegerReadsTheWholeTextOrRaisesQuotingIt) {
  struct Caso {
    std::string texto;
    IntegerBlanks brancos;
    std::optional<int64_t> valor;  // empty: EConvertError
  };
  using enum IntegerBlanks;
  // INT64_MAX plus one overflows and so raises. A plus sign is refused in every mode. Blanks alone
  // count as no digits, even in a mode that allows blanks.
  const Caso casos[] = {
      {"42", None, 42},
      {"-7", None, -7},
      {"007", None, 7},
      {"9223372036854775807", None, INT64_MAX},
      {"9223372036854775808", None, std::nullopt},
      {"+1", None, std::nullopt},
      {"", None, std::nullopt},
      {"1.5", None, std::nullopt},
      {"12a", None, std::nullopt},
      {" 5", None, std::nullopt},
      {"5 ", None, std::nullopt},
      {" \t5", Leading, 5},
      {" 5 ", Leading, std::nullopt},
      {"  ", Leading, std::nullopt},
      {"\t 5 \r\n", Around, 5},
      {" - 5 ", Around, std::nullopt},
      {"   ", Around, std::nullopt},
  };
  for (const Caso& c : casos) {
    // The quotes in the trace make blanks visible when a failing case is reported.
    SCOPED_TRACE("'" + c.texto + "'");
    if (c.valor) {
      EXPECT_EQ(parseWholeInteger<int64_t>(c.texto, c.brancos), *c.valor);
      continue;
    }
    try {
      parseWholeInteger<int64_t>(c.texto, c.brancos);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      // The message quotes the input as given, blanks included, not a trimmed version.
      EXPECT_EQ(std::string(e.what()), "'" + c.texto + "' is not a valid integer value");
    }
  }
}

TEST(Text, WholeIntegerOf32BitsRefusesWhatOnlyFitsIn64) {
  EXPECT_EQ(parseWholeInteger<int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(parseWholeInteger<int32_t>(" 2147483647", IntegerBlanks::Leading), INT32_MAX);
  EXPECT_THROW(parseWholeInteger<int32_t>("2147483648"), EConvertError);
}

}  // namespace
}  // namespace zyn
