/*
 * These tests cover the JSON tree (JsonValue), the TJSONHelper_ZYN wrapper, the free member
 * readers, and saving and loading files. Parsing keeps each number as its original text, so any
 * valid number goes back out unchanged. The helper looks up dotted paths and converts what it
 * finds to text, integers or currency, and answers empty or zero when the value is the wrong kind.
 * The required readers pass the member name and the kind of fault to a caller's error function. A
 * streamed value asks its JsonSource to write itself, and JsonTreeWriter turns that output into
 * ordinary nodes.
 */
#include "common/text/json_helper.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/text/text.h"
#include "support/temp_dir.h"

namespace zyn {
namespace {

using zyn::test::readFile;
using zyn::test::TempDir;

// Reading "v" back must give "1.10", not the "1.1" a double would print. Saving writes the same
// compact text followed by CRLF.
TEST(JsonHelper, NumberKeepsItsTextWhenReadAndWritten) {
  TJSONHelper_ZYN helper(R"({"v":1.10})");
  EXPECT_EQ(helper.AsString("v"), "1.10");
  EXPECT_EQ(helper.json().toJson(), R"({"v":1.10})");

  TempDir dir;
  TJSONHelper_ZYN::SaveToFile(helper.json(), dir / "v.json");
  EXPECT_EQ(readFile(dir / "v.json"), "{\"v\":1.10}\r\n");

  // Texts a double would change.
  const std::string big = R"([-0.0,1E+2,12345678901234567890123,0.1000000000000000055511])";
  // A double would turn these texts into something else: for example, 1E+2 would print as 100, and
  // the 23-digit integer would lose digits. The tree has to hand back every character.
  EXPECT_EQ(JsonValue::parse(big)->toJson(), big);
}

// The tree never converts a number, so the range of a double is no limit:
// the text of every valid number goes back out as it came in.
TEST(JsonHelper, NumbersBeyondADoubleKeepTheirTextAndBadNumbersStayRefused) {
  // The result is a 1 followed by 309 zeros, which is 10^309. That is above the largest double,
  // about 1.8e308.
  const std::string digits310 = "1" + std::string(309, '0');
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"1e309", true},
      {"-1e309", true},
      {"1.5e309", true},
      {"1E+400", true},
      {"0.1e-99999", true},
      {digits310, true},
      {"-" + digits310 + ".5", true},
      {"0." + digits310 + "e-2", true},
      {R"({"a":[1e309,2],"b":1e309})", true},
      // Digits inside strings are no numbers, escaped quotes included.
      {R"(["1e309","a\"2-3",4])", true},
      {R"({"1e309":-0})", true},
      {"-1", true},
      {"0", true},
      {"[1-2]", false},
      {"-", false},
      {"[-]", false},
      {"+1", false},
      {".5", false},
      {"01", false},
      {"1.", false},
      {"1e", false},
      {"1e+", false},
      {"1e309x", false},
      {"[1e309,]", false},
      {"{1:2}", false},
      {"--1", false},
      {"1..2", false},
      {"Infinity", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const std::optional<JsonValue> value = JsonValue::parse(c.text);
    // ASSERT stops this case when validity differs from the table, so value is never dereferenced
    // when it is empty.
    ASSERT_EQ(value.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(value->toJson(), c.text);
    }
  }

  TJSONHelper_ZYN helper(R"({"big":1e309,"long":)" + digits310 + "}");
  EXPECT_EQ(helper.AsString("big"), "1e309");
  EXPECT_EQ(helper.AsString("long"), digits310);
  // The helper's converters fall back to 0 when a number is too large for them, even though the
  // tree still holds the full text.
  EXPECT_EQ(helper.AsInteger("big"), 0);
  EXPECT_EQ(helper.AsCurrency("big").units(), 0);
  EXPECT_EQ(helper.AsCurrency("long").units(), 0);
}

TEST(JsonHelper, DuplicateMembersAreKeptInOrderAndTheFirstIsRead) {
  const std::string text = R"({"a":"first","b":2,"a":"second"})";
  TJSONHelper_ZYN helper(text);
  EXPECT_EQ(helper.AsString("a"), "first");
  // Duplicate keys are not merged. All three members stay, in source order, and a lookup by name
  // stops at the first match.
  ASSERT_EQ(helper.json().members().size(), 3u);
  EXPECT_EQ(helper.json().members()[2].value.text(), "second");
  EXPECT_EQ(helper.json().toJson(), text);
}

TEST(JsonHelper, MembersChangeInPlaceAndTheFirstOfANameIsRemoved) {
  zyn::JsonValue valor = *zyn::JsonValue::parse(R"({"a":1,"b":{},"a":2})");
  // find returns a pointer into the tree, so adding through it changes the nested object in place.
  valor.find("b")->add("c", zyn::JsonValue::number(int64_t{3}));
  EXPECT_TRUE(valor.remove("a"));
  // Only the first "a" is removed. The second "a" keeps its place after "b".
  EXPECT_EQ(valor.toJson(), R"({"b":{"c":3},"a":2})");
  EXPECT_TRUE(valor.remove("a"));
  EXPECT_FALSE(valor.remove("a"));
  EXPECT_EQ(valor.find("a"), nullptr);
  zyn::JsonValue lista = zyn::JsonValue::array();
  // remove and find on an array answer false and nullptr rather than throwing.
  EXPECT_FALSE(lista.remove("a"));
  EXPECT_EQ(lista.find("a"), nullptr);
}

TEST(JsonHelper, PathLookUpByKind) {
  TJSONHelper_ZYN helper(R"({
    "s": "texto", "n": -12, "f": 2.5, "t": true, "z": null, "o": {"x": {"y": "fundo"}},
    "a": [1, 2], "digits": "42", "big": 2147483648, "e": "", "sp": " 7", "tail": "7 "
  })");
  struct Case {
    std::string path, asString;
    int32_t asInteger;
  };
  // 2147483648 is one past the int32 maximum, so AsInteger gives 0 while AsString keeps the text.
  // A leading space is accepted (" 7" gives 7), but a trailing one is not ("7 " gives 0). A path
  // that runs through a number or a string finds nothing.
  const std::vector<Case> cases = {
      {"s", "texto", 0},     {"n", "-12", -12},    {"f", "2.5", 0},
      {"t", "", 0},          {"z", "", 0},         {"o", "", 0},
      {"a", "", 0},          {"digits", "42", 42}, {"big", "2147483648", 0},
      {"o.x.y", "fundo", 0}, {"o.x.z", "", 0},     {"n.x", "", 0},  // through a number
      {"s.x", "", 0},        {"missing", "", 0},   {"", "", 0},
      {"e", "", 0},          {"sp", " 7", 7},      {"tail", "7 ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(helper.AsString(c.path), c.asString);
    EXPECT_EQ(helper.AsInteger(c.path), c.asInteger);
  }
}

// A reader's answer as one text: "<none>" for none.
template <class T>
std::string textoLidoDoMembro(const std::optional<T>& valor) {
  // The helper turns each reader's optional answer into one string, so a single table can hold the
  // expectations for strings, booleans and integers.
  if (!valor) return "<none>";
  if constexpr (std::is_same_v<T, std::string>)
    return *valor;
  else if constexpr (std::is_same_v<T, bool>)
    return *valor ? "true" : "false";
  else
    return std::to_string(*valor);
}

TEST(JsonMemberReaders, EachReaderTakesItsKindsAndAnswersNoneForTheRest) {
  const JsonValue objeto = *JsonValue::parse(R"({
    "s": "texto", "d": " 12 ", "n": -12, "f": 2.5, "big": 2147483648, "t": true, "z": null,
    "o": {"x": 1}, "a": [1]
  })");
  struct Case {
    std::string nome, string, text, asText, boolean, integer, integerFromText;
  };
  // jsonText answers for strings and numbers only. jsonAsText answers for every kind: compact JSON
  // for objects and arrays, and empty for null and for missing members. jsonIntFromText accepts "
  // 12 " with spaces on both sides, while jsonInt refuses any string.
  const std::vector<Case> cases = {
      {"s", "texto", "texto", "texto", "<none>", "<none>", "<none>"},
      {"d", " 12 ", " 12 ", " 12 ", "<none>", "<none>", "12"},  // a number sent as a string
      {"n", "<none>", "-12", "-12", "<none>", "-12", "-12"},
      {"f", "<none>", "2.5", "2.5", "<none>", "<none>", "<none>"},
      {"big", "<none>", "2147483648", "2147483648", "<none>", "<none>", "<none>"},
      {"t", "<none>", "<none>", "true", "true", "<none>", "<none>"},
      {"z", "<none>", "<none>", "", "<none>", "<none>", "<none>"},
      {"o", "<none>", "<none>", R"({"x":1})", "<none>", "<none>", "<none>"},
      {"a", "<none>", "<none>", "[1]", "<none>", "<none>", "<none>"},
      {"missing", "<none>", "<none>", "", "<none>", "<none>", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(textoLidoDoMembro(jsonString(objeto, c.nome)), c.string);
    EXPECT_EQ(textoLidoDoMembro(jsonText(objeto, c.nome)), c.text);
    EXPECT_EQ(jsonAsText(objeto, c.nome), c.asText);
    EXPECT_EQ(textoLidoDoMembro(jsonBool(objeto, c.nome)), c.boolean);
    EXPECT_EQ(textoLidoDoMembro(jsonInt(objeto, c.nome)), c.integer);
    EXPECT_EQ(textoLidoDoMembro(jsonIntFromText(objeto, c.nome)), c.integerFromText);
    EXPECT_EQ(jsonArray(objeto, c.nome) != nullptr, c.nome == "a");
    EXPECT_EQ(jsonObject(objeto, c.nome) != nullptr, c.nome == "o");
  }
  EXPECT_EQ(jsonAtPath(objeto, "o.x")->text(), "1");
  EXPECT_EQ(jsonAtPath(objeto, "o.y"), nullptr);
  EXPECT_EQ(jsonAtPath(objeto, "s.x"), nullptr) << "a string has no members";
  EXPECT_EQ(jsonMember(nullptr, "s"), nullptr);
  // The array's element equals the name being asked for, but it is still not found, because lookup
  // by name only searches objects.
  EXPECT_EQ(textoLidoDoMembro(jsonText(*JsonValue::parse(R"(["s"])"), "s")), "<none>")
      << "an array has no members";

  // parseWholeInteger refuses "2.5", so jsonConvertedOr gives the default of 7 for "f".
  const auto inteiro = [](const JsonValue& v) { return parseWholeInteger<int32_t>(v.text()); };
  EXPECT_EQ(jsonConvertedOr(objeto, "n", 7, inteiro), -12);
  EXPECT_EQ(jsonConvertedOr(objeto, "f", 7, inteiro), 7) << "a conversion that fails answers the default";
  EXPECT_EQ(jsonConvertedOr(objeto, "missing", 7, inteiro), 7);
}

TEST(JsonMemberReaders, RequiredReadersRaiseTheCallersErrorWithTheNameAndTheFault) {
  const JsonValue objeto = *JsonValue::parse(
      R"({"s": "texto", "d": "12", "n": -12, "f": 2.5, "t": true, "z": null, "o": {"x": 1}})");
  struct Falha {
    std::string nome;
    JsonMemberFault falta;
  };
  // The error function throws Falha so that each case can check exactly which name and fault were
  // reported.
  const JsonMemberError registra = [](std::string_view nome, JsonMemberFault falta) {
    throw Falha{std::string(nome), falta};
  };
  struct Case {
    std::string leitura;
    std::function<void()> le;
    std::string nome;
    JsonMemberFault falta;
  };
  // jsonRequiredInt reports NotInteger for the string "12", even though jsonIntFromText would
  // accept it. A path fault names the whole dotted path "o.y".
  const std::vector<Case> cases = {
      {"required", [&] { jsonRequired(objeto, "missing", registra); }, "missing", JsonMemberFault::Missing},
      {"not null", [&] { jsonRequiredNotNull(objeto, "z", registra); }, "z", JsonMemberFault::Null},
      {"text", [&] { jsonRequiredText(objeto, "t", registra); }, "t", JsonMemberFault::NotText},
      {"bool", [&] { jsonRequiredBool(objeto, "s", registra); }, "s", JsonMemberFault::NotBoolean},
      {"int of a fraction", [&] { jsonRequiredInt(objeto, "f", registra); }, "f",
       JsonMemberFault::NotInteger},
      {"int of a string", [&] { jsonRequiredInt(objeto, "d", registra); }, "d", JsonMemberFault::NotInteger},
      {"array", [&] { jsonRequiredArray(objeto, "o", registra); }, "o", JsonMemberFault::NotArray},
      {"path", [&] { jsonRequiredAtPath(objeto, "o.y", registra); }, "o.y", JsonMemberFault::Missing},
      {"missing int", [&] { jsonRequiredInt(objeto, "missing", registra); }, "missing",
       JsonMemberFault::Missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leitura);
    try {
      c.le();
      ADD_FAILURE() << "read without an error";
    } catch (const Falha& f) {
      EXPECT_EQ(f.nome, c.nome);
      EXPECT_EQ(f.falta, c.falta);
    }
  }

  // A null member satisfies jsonRequired, because only a missing member is a fault.
  // jsonRequiredText gives the text of a number.
  EXPECT_TRUE(jsonRequired(objeto, "z", registra).isNull());
  EXPECT_EQ(jsonRequiredText(objeto, "n", registra), "-12");
  EXPECT_TRUE(jsonRequiredBool(objeto, "t", registra));
  EXPECT_EQ(jsonRequiredInt(objeto, "n", registra), -12);
  EXPECT_EQ(jsonRequiredAtPath(objeto, "o.x", registra).text(), "1");

  // An error that forgets to raise still stops the read.
  const JsonMemberError esquece = [](std::string_view, JsonMemberFault) {};
  // If the error function returns normally, the reader throws Exception itself instead of going on
  // with no value.
  EXPECT_THROW(jsonRequired(objeto, "missing", esquece), Exception);
}

TEST(JsonHelper, CurrencyFromNumbersAndBrazilianTexts) {
  TJSONHelper_ZYN helper(R"({"n": 1.10, "r": 1.23455, "x": 1e3, "neg": -0.5,
    "br": "1.234,5", "c": "1,10", "dot": "1.10", "b": false, "w": "abc"})");
  struct Case {
    std::string path;
    int64_t units;
  };
  // Units are ten-thousandths of a unit, so 1.10 gives 11000. For 1.23455 the fourth decimal is an
  // odd 5 followed by an exact half, so it rounds up to 1.2346, which is 12346. 1e3 gives
  // 10000000.
  const std::vector<Case> cases = {
      {"n", 11000},
      {"r", 12346},  // half to even on the fifth decimal
      {"x", 10000000},
      {"neg", -5000},
      {"c", 11000},
      // The currency conversion takes no thousands separator, and a dot is
      // not the Brazilian decimal mark.
      {"br", 0},
      {"dot", 0},
      {"b", 0},
      {"w", 0},
      {"missing", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(helper.AsCurrency(c.path).units(), c.units);
  }
}

// A name lookup needs the root to be an object. Both AsString and AsInteger throw Exception on an
// array root.
TEST(JsonHelper, LookUpInANonObjectFails) {
  TJSONHelper_ZYN helper("[1,2]");
  try {
    helper.AsString("a");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Objeto JSON é um array!");
  }
  EXPECT_THROW(helper.AsInteger("a"), Exception);
  EXPECT_EQ(helper.AsString(""), "");  // an empty path finds nothing first
}

TEST(JsonHelper, MalformedTexts) {
  // The texts include trailing text after a complete value, a leading zero, single quotes, a NUL
  // after a complete object, and 100000 nested brackets.
  const std::vector<std::string> bad = {
      "",
      "{",
      "{\"a\":}",
      "[1,]",
      "{\"a\":1} x",
      "01",
      "1.",
      "'a'",
      std::string("{}\0x", 4),
      std::string(100000, '['),  // refused without exhausting the stack
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text.substr(0, 20));
    // The two entry points must agree: tryParseJSONValue answers empty, and the constructor throws
    // with the fixed message.
    EXPECT_FALSE(TJSONHelper_ZYN::tryParseJSONValue(text).has_value());
    try {
      TJSONHelper_ZYN helper(text);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "String JSON em formato incorreto!");
    }
  }
}

TEST(JsonHelper, TryParseVariants) {
  auto value = TJSONHelper_ZYN::tryParseJSONValue(" true ");
  ASSERT_TRUE(value.has_value());
  EXPECT_TRUE(isJSONBool(&*value));
  EXPECT_TRUE(value->asBool());
  EXPECT_FALSE(isJSONBool(nullptr));
  const auto text = TJSONHelper_ZYN::tryParseJSONValue("\"true\"");
  // A string whose text is "true" is not a boolean.
  EXPECT_FALSE(isJSONBool(&*text));

  EXPECT_EQ(TJSONHelper_ZYN::tryParseAsJSONObject(R"({"a":[1,{"b":null}]})").toJson(),
            R"({"a":[1,{"b":null}]})");
  // Valid JSON that is not an object fails with the same message as text that is not JSON at all.
  for (const std::string text : {"[1]", "not json", "3"}) {
    SCOPED_TRACE(text);
    try {
      TJSONHelper_ZYN::tryParseAsJSONObject(text);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "TJSONHelper_ZYN.tryParseAsJSONObject: Objeto resultante não é um JSONObject!");
    }
  }
}

TEST(JsonHelper, EscapeJsonDoublesBackslashesAfterEscaping) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(c:\temp\a.txt)", R"(c:\\temp\\a.txt)"},
      {"\"", R"(\\")"},
      {"a\rb", R"(a\\nb)"},  // CR and LF trade letters: the peer expects it
      {"a\nb", R"(a\\rb)"},
      {"\r\n", R"(\\n\\r)"},
      {"ação", "ação"},
  };
  for (const auto& [original, escaped] : cases)
    EXPECT_EQ(TJSONHelper_ZYN::escapeJSON(original), escaped) << original;
}

TEST(JsonHelper, SaveToFileWritesAnsiAndEscapesWhatTheCodePageLacks) {
  auto value = JsonValue::object();
  value.add("n", JsonValue::string("ação \"q\"\n"));
  value.add("x", JsonValue::string("→😀"));
  value.add("v", JsonValue::number("1.10"));
  TempDir dir;
  dir.write("out.json", "old contents that are longer than the new ones, surely");
  TJSONHelper_ZYN::SaveToFile(value, dir / "out.json");
  EXPECT_EQ(readFile(dir / "out.json"),
            "{\"n\":\"a\xE7\xE3o \\\"q\\\"\\n\",\"x\":\"\\u2192\\ud83d\\ude00\",\"v\":1.10}\r\n");

  std::optional<JsonValue> loaded;
  // Loading the saved file must rebuild the same tree, so the save loses nothing.
  TJSONHelper_ZYN::LoadFromFile(dir / "out.json", loaded);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->toJson(), value.toJson());
}

TEST(JsonHelper, LoadFromFileChoosesTheEncodingByByteOrderMark) {
  TempDir dir;
  struct Case {
    std::string name, bytes;
  };
  // The same member text is stored with no byte order mark and with three different marks. Each
  // file must load to the same string.
  const std::vector<Case> cases = {
      {"ansi", "{\"n\":\"a\xE7\xE3o\"}"},
      {"utf8", "\xEF\xBB\xBF{\"n\":\"ação\"}"},
      {"utf16le", std::string("\xFF\xFE{\0\"\0n\0\"\0:\0\"\0a\0\xE7\0\xE3\0o\0\"\0}\0", 26)},
      {"utf16be", std::string("\xFE\xFF\0{\0\"\0n\0\"\0:\0\"\0a\0\xE7\0\xE3\0o\0\"\0}", 26)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<JsonValue> value;
    TJSONHelper_ZYN::LoadFromFile(dir.write(c.name, c.bytes), value);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->find("n")->text(), "ação");
  }

  // A missing file leaves the optional as it was. A file that does not parse resets it to empty.
  std::optional<JsonValue> kept = JsonValue::boolean(true);
  TJSONHelper_ZYN::LoadFromFile(dir / "missing.json", kept);
  EXPECT_TRUE(kept.has_value());  // a missing file changes nothing
  TJSONHelper_ZYN::LoadFromFile(dir.write("bad.json", "{oops"), kept);
  EXPECT_FALSE(kept.has_value());
}

TEST(JsonHelper, NumberValuesMustBeJsonNumbers) {
  EXPECT_EQ(JsonValue::number(int64_t{-42}).toJson(), "-42");
  // number(text) accepts only a complete JSON number and throws EConvertError for anything else,
  // including trailing spaces or text.
  for (const std::string text : {"", "1,5", "0x10", "1 ", "NaN", "-", "1e", "1}"})
    EXPECT_THROW(JsonValue::number(text), EConvertError) << text;
}

// A source that writes {"n":[1,"dois",null,true]}, or raises at its number
// when asked to write one that is not JSON.
class Fonte final : public JsonSource {
 public:
  // The default "1" is a valid number. Passing a text such as "1,5" makes writeTo throw at
  // out.number.
  explicit Fonte(std::string numero = "1") : numero_(std::move(numero)) {}
  void writeTo(JsonWriter& out) override {
    out.startObject();
    out.key("n");
    out.startArray();
    out.number(numero_);
    out.string("dois");
    out.null();
    out.boolean(true);
    out.endArray();
    out.endObject();
  }

 private:
  std::string numero_;
};

TEST(JsonHelper, AStreamedValueIsWrittenByItsSourceWhereverItStands) {
  const std::string esperado = R"({"n":[1,"dois",null,true]})";
  // toJson runs the source's writeTo in place, both at the root and inside an array.
  EXPECT_EQ(JsonValue::streamed(std::make_shared<Fonte>()).toJson(), esperado);
  JsonValue lista = JsonValue::array();
  lista.append(JsonValue::streamed(std::make_shared<Fonte>()));
  lista.append(JsonValue::number(int64_t{7}));
  EXPECT_EQ(lista.toJson(), "[" + esperado + ",7]");

  // A tree writer builds what parsing the text builds, nested sources too.
  JsonTreeWriter arvore;
  // Writing the list into a JsonTreeWriter replays the streamed source, so the built tree holds a
  // real object where the streamed value stood.
  arvore.value(lista);
  const JsonValue construida = arvore.take();
  EXPECT_TRUE(construida.elements().at(0).isObject());
  EXPECT_EQ(construida.toJson(), JsonValue::parse("[" + esperado + ",7]")->toJson());

  const JsonValue streamed = JsonValue::streamed(std::make_shared<Fonte>());
  EXPECT_FALSE(streamed.isObject());
  // Before it is written, a streamed value looks empty: it has no members, no elements and no
  // text.
  EXPECT_TRUE(streamed.members().empty() && streamed.elements().empty() && streamed.text().empty());
  EXPECT_THROW(JsonValue::streamed(std::make_shared<Fonte>("1,5")).toJson(), EConvertError)
      << "a writer checks numbers as JsonValue::number does";
}

}  // namespace
}  // namespace zyn
