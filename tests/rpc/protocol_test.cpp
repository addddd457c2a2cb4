/*
 * Tests of the wire protocol and its values. FrameDecoder reads a preamble and then
 * length-prefixed frames, refusing bad preambles and lengths before more bytes arrive. The
 * encoders refuse lengths the 32-bit field cannot hold, and answers past a byte limit.
 * decodeClientMessage, decodeServerMessage and decodeConnectMessage turn frame text into messages
 * or throw EProtocolError with a readable text. quoteArgument and boundErrorMessage bound error
 * texts, decodeHttpArguments turns request bodies into argument arrays, and normalize reads each
 * argument as its declared kind. Every test builds its own decoder and inputs, so nothing is
 * shared between them.
 */
#include "rpc/protocol.h"

#include <gtest/gtest.h>

#include "rpc/values.h"
#include "rpc_fixture.h"

namespace zyn::rpc::test {
namespace {

// Writes the length field most significant byte first, so 258 gives the bytes 0, 0, 1, 2. Each
// cast keeps only the low 8 bits of its shifted value, which lets the tests build headers that
// encodeFrameHeader must match byte for byte.
std::string header(uint32_t n) {
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)};
}

// Feeding a single byte per call makes the decoder carry a partial preamble, header or body across
// calls, and hand out each frame only once its last byte has come.
TEST(FrameDecoder, SplitsAStreamFedOneByteAtATime) {
  const std::string stream =
      encodePreamble() + encodeFrame("{\"a\":1}") + encodeFrame("[]") + encodeFrame("x");
  FrameDecoder decoder(100);
  std::vector<std::string> frames;
  for (char c : stream) decoder.feed(std::string_view(&c, 1), frames);
  // encodePreamble() without an argument carries kProtocolVersion, and the decoder reports what
  // the preamble held.
  EXPECT_EQ(decoder.peerVersion(), kProtocolVersion);
  EXPECT_EQ(frames, (std::vector<std::string>{"{\"a\":1}", "[]", "x"}));
}

TEST(FrameDecoder, RefusesBadPreamblesAndLengthsBeforeReadingMore) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each case ends right where it must fail. "G" is a single byte, so the preamble is refused at
  // its first wrong byte rather than once it is complete. The length cases send a header with no
  // body, so the length is judged before any body is read.
  const Case cases[] = {
      {"first byte already wrong", "G"},
      {"HTTP request", "GET / HTTP/1.1\r\n"},
      {"zero length", encodePreamble() + header(0)},
      {"length beyond the maximum", encodePreamble() + header(101)},
      {"length 0xFFFFFFFF", encodePreamble() + header(0xFFFFFFFF)},
  };
  for (const Case& c : cases) {
    FrameDecoder decoder(100);
    std::vector<std::string> frames;
    EXPECT_THROW(decoder.feed(c.bytes, frames), EProtocolError) << c.name;
    // Once failed, the decoder throws on every later feed, even of bytes that could look like a
    // frame: it never tries to find a frame boundary again.
    EXPECT_THROW(decoder.feed("{}", frames), EProtocolError) << c.name << ": stays failed";
  }
  FrameDecoder decoder(100);
  std::vector<std::string> frames;
  // The bound is inclusive, so a 100-byte frame passes a bound of 100. Version 7 is accepted here,
  // which leaves version checks to the caller.
  decoder.feed(encodePreamble(7) + header(100) + std::string(100, ' '), frames);
  EXPECT_EQ(decoder.peerVersion(), 7) << "the version is the connection's business";
  EXPECT_EQ(frames.size(), 1u) << "exactly the maximum is allowed";
}

// The first frame (a client's "connect") has a bound of its own, refused
// from its length alone; the frames after it have the common one.
TEST(FrameDecoder, TheFirstFrameHasItsOwnBound) {
  // The second argument bounds only the first frame. A header of 11 against a bound of 10 is
  // refused before any body byte is sent.
  FrameDecoder refused(100, 10);
  std::vector<std::string> frames;
  try {
    refused.feed(encodePreamble() + header(11), frames);
    ADD_FAILURE() << "an 11-byte first frame passed a bound of 10";
  } catch (const EProtocolError& e) {
    EXPECT_STREQ(e.what(), "Mensagem \"connect\" grande demais: 11 bytes (máximo 10).");
  }
  // A 10-byte first frame meets its own bound, and the 100-byte second frame is measured against
  // the common bound of 100, not 10.
  FrameDecoder decoder(100, 10);
  decoder.feed(encodePreamble() + header(10) + std::string(10, ' ') + header(100) + std::string(100, ' '),
               frames);
  EXPECT_EQ(frames.size(), 2u);
}

// 0xFFFFFFFF is the largest length the 4-byte field holds. 2^32 + 5 cut to 32 bits would go out as
// 5, so every length from 2^32 up throws instead.
TEST(FrameEncoder, RefusesALengthItsFieldCannotHold) {
  EXPECT_EQ(encodeFrameHeader(0xFFFFFFFF), header(0xFFFFFFFF));
  EXPECT_EQ(encodeFrame("{}"), header(2) + "{}");
  for (const size_t length : {size_t{1} << 32, (size_t{1} << 32) + 5, SIZE_MAX})
    EXPECT_THROW(encodeFrameHeader(length), EProtocolError) << length << " would go out cut to 32 bits";
}

// With a limit, encodeMessage returns nullopt rather than a cut text, so no partial answer can
// reach the wire.
TEST(Messages, AnAnswerBeyondItsLimitIsNotWritten) {
  // The boundary is exact: the limit itself passes, one byte more does not.
  for (const size_t size : {size_t{0}, size_t{10}, size_t{5000}}) {
    const ServerMessage message{ResultMessage{7, {zyn::JsonValue::string(std::string(size, 'x'))}}};
    const std::string whole = encodeMessage(message);
    EXPECT_EQ(encodeMessage(message, whole.size()), whole) << size;
    EXPECT_EQ(encodeMessage(message, whole.size() - 1), std::nullopt) << size;
  }
  // Each kind of value stops the writing, however deep it lies.
  zyn::JsonValue rows = zyn::JsonValue::array();
  // 1000 rows of a number, a string and a boolean. The limit must be checked while writing nested
  // values, since a cut anywhere, down to limit 0, has to fail.
  for (int i = 0; i < 1000; ++i) {
    zyn::JsonValue row = zyn::JsonValue::object();
    row.add("BDCODIGO", zyn::JsonValue::number(int64_t{i}));
    row.add("BDNOME", zyn::JsonValue::string("Empresa " + std::to_string(i)));
    row.add("BDATIVO", zyn::JsonValue::boolean(true));
    rows.append(std::move(row));
  }
  const std::string whole = toJsonText(rows);
  for (const size_t limit : {size_t{0}, size_t{1}, size_t{100}, whole.size() / 2, whole.size() - 1})
    EXPECT_EQ(toJsonText(rows, limit), std::nullopt) << limit;
  EXPECT_EQ(toJsonText(rows, whole.size()), whole);
}

// quoteArgument writes control bytes and DEL as \xNN and keeps UTF-8 letters. Past 100 characters
// it cuts, adding "…" and the argument's full size in bytes.
TEST(ErrorTexts, ArgumentsAreQuotedBoundedAndWhole) {
  const std::string big(8 << 20, 'A');
  struct Case {
    std::string text;
    std::string quoted;
  };
  // For 99 'z' and two 'ç' (101 characters, 103 bytes), the first 100 characters are kept: 99 'z'
  // and one 'ç'. For 200 NULs, 100 characters are kept, each escaped, so the count is over the
  // input and not the escaped output.
  const Case cases[] = {
      {"TZYN", "TZYN"},
      {std::string("TZYN\0x", 6), "TZYN\\x00x"},
      {"a\tb\r\n\x7F", "a\\x09b\\x0D\\x0A\\x7F"},
      {"ação", "ação"},
      {std::string(100, 'z'), std::string(100, 'z')},
      {std::string(101, 'z'), std::string(100, 'z') + "… (101 bytes)"},
      {big, std::string(100, 'A') + "… (8388608 bytes)"},
      // Counted in characters and never cut inside one.
      {std::string(99, 'z') + "çç", std::string(99, 'z') + "ç… (103 bytes)"},
      {std::string(200, '\0'),
       [] {
         std::string q;
         for (int i = 0; i < 100; ++i) q += "\\x00";
         return q + "… (200 bytes)";
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteArgument(c.text), c.quoted) << c.text.substr(0, 40);

  // Text within kMaxErrorMessageBytes, the exact size included, comes back unchanged.
  EXPECT_EQ(boundErrorMessage("Divisão por zero."), "Divisão por zero.");
  const std::string exact(kMaxErrorMessageBytes, 'e');
  EXPECT_EQ(boundErrorMessage(exact), exact);
  // Three texts over the bound: 8 MiB of one letter, one byte over, and repeated "ção", whose
  // two-byte letters make the cut fall beside multibyte characters. Each must come back within 8
  // bytes under the bound, ending in "…" and still valid UTF-8.
  for (const std::string& longText : {big, std::string(kMaxErrorMessageBytes, 'e') + "x", [] {
                                        std::string t;
                                        while (t.size() <= kMaxErrorMessageBytes) t += "ção";
                                        return t;
                                      }()}) {
    const std::string bounded = boundErrorMessage(longText);
    EXPECT_LE(bounded.size(), kMaxErrorMessageBytes);
    EXPECT_GT(bounded.size(), kMaxErrorMessageBytes - 8);
    EXPECT_TRUE(bounded.ends_with("…"));
    EXPECT_TRUE(isValidUtf8(bounded)) << "cut between characters";
  }
}

// 9007199254740991 is 2^53 − 1 and equals kMaxMessageId. The next integer is refused among the
// malformed cases below.
TEST(Messages, RoundTripKeepsNumbersAndMembers) {
  const std::string call =
      R"({"type":"call","id":9007199254740991,"class":"TEcho","method":"Soma","params":[1.50,"x",{"a":[1,{"b":null}]},true]})";
  const ClientMessage decoded = decodeClientMessage(call);
  const auto& m = std::get<CallMessage>(decoded);
  EXPECT_EQ(m.id, kMaxMessageId);
  EXPECT_EQ(m.className, "TEcho");
  EXPECT_EQ(text(m.params), R"([1.50,"x",{"a":[1,{"b":null}]},true])");
  // The encoded text equals the input, member order and the number text "1.50" included, so
  // numbers are not reformatted on the way through.
  EXPECT_EQ(encodeMessage(decoded), call);

  const std::string connect =
      R"({"type":"connect","user":"joão","password":"k","properties":{"client_ip":"10.0.0.1"}})";
  const auto c = std::get<ConnectMessage>(decodeClientMessage(connect));
  EXPECT_EQ(c.user, "joão");
  EXPECT_EQ(c.properties, (Properties{{"client_ip", "10.0.0.1"}}));

  // Unknown members are ignored; of duplicates the first counts.
  const auto r = std::get<CallbackResultMessage>(
      decodeClientMessage(R"({"novo":[1],"type":"callbackResult","id":3,"id":4,"result":[1,2]})"));
  // "id":3 comes before "id":4 and wins, and the unknown "novo" member is skipped without error.
  EXPECT_EQ(r.id, 3u);
  EXPECT_EQ(r.result.toJson(), "[1,2]");

  // An id of nullopt leaves the id member out of the text altogether, and decoding that text gives
  // an empty id back.
  const ServerMessage error = ErrorMessage{std::nullopt, "Falhou.", "EConvertError"};
  EXPECT_EQ(encodeMessage(error), R"({"type":"error","error":"Falhou.","class":"EConvertError"})");
  const auto back = std::get<ErrorMessage>(decodeServerMessage(encodeMessage(error)));
  EXPECT_FALSE(back.id.has_value());
  EXPECT_EQ(back.errorClass, "EConvertError");
}

TEST(Messages, MalformedMessagesAreProtocolErrors) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // Each of these must throw: text that is not a JSON object, a missing or unknown type, an id
  // that is negative, fractional, past kMaxMessageId or a string, missing members, params that is
  // an object, a property that is not text, and text or a NUL after the object. The last two are
  // bytes that are not UTF-8, and nesting 600 levels deep.
  const std::string cases[] = {
      "",
      "nao e json",
      "[1,2]",
      "\"texto\"",
      R"({"id":1})",
      R"({"type":"desconhecido"})",
      R"({"type":1})",
      R"({"type":"call","id":-1,"class":"A","method":"B"})",
      R"({"type":"call","id":1.5,"class":"A","method":"B"})",
      R"({"type":"call","id":9007199254740992,"class":"A","method":"B"})",
      R"({"type":"call","id":"1","class":"A","method":"B"})",
      R"({"type":"call","id":1,"class":"A"})",
      R"({"type":"call","id":1,"class":"A","method":"B","params":{}})",
      R"({"type":"connect","user":"u"})",
      R"({"type":"connect","user":"u","password":"p","properties":{"a":1}})",
      R"({"type":"callbackResult","id":1})",
      std::string(R"({"type":"call","id":1,"class":"A","method":"B"})") + " {}",
      std::string(R"({"type":"call","id":1,"class":"A","method":"B"})") + std::string(1, '\0'),
      "{\"type\":\"call\",\"id\":1,\"class\":\"\xC3\x28\",\"method\":\"B\"}",
      "{\"type\":\"call\",\"id\":1,\"class\":\"A\",\"method\":\"B\",\"params\":" + deep + "}",
  };
  for (const std::string& c : cases) EXPECT_THROW(decodeClientMessage(c), EProtocolError) << c.substr(0, 80);
  // Server messages are checked too: a result without its result member, and a negative channel.
  EXPECT_THROW(decodeServerMessage(R"({"type":"result","id":1})"), EProtocolError);
  EXPECT_THROW(decodeServerMessage(R"({"type":"connected","session":"s","channel":-1})"), EProtocolError);
}

// The first message of a connection is read before anyone has logged on:
// only the members of "connect" become values, and the first value it may
// not hold refuses it with a message that names it.
TEST(Messages, TheFirstMessageIsReadAsConnectAloneAndRefusedAtItsFirstBadValue) {
  // The first "user" is kept and the second ignored, and a second "properties" member is ignored
  // too. Inside one properties object, though, a repeated name is kept each time in order, as the
  // expected list below shows with "x".
  const ConnectMessage m = decodeConnectMessage(
      R"({"novo":[[[[0]]],{"a":[1,2]}],"user":"joao","type":"connect","user":"outro","password":"k",)"
      R"("properties":{"client_computer":"PC01","x":"1","x":"2"},"properties":{"y":3}})");
  EXPECT_EQ(m.user, "joao") << "of duplicate names the first counts";
  EXPECT_EQ(m.password, "k");
  const Properties expected{{"client_computer", "PC01"}, {"x", "1"}, {"x", "2"}};
  EXPECT_EQ(m.properties, expected);

  const std::string deep = std::string(600, '[') + std::string(600, ']');
  struct Case {
    std::string frame;
    std::string error;
  };
  // In the first case "b" is named because it is the first property that is not text, although "c"
  // follows. A call whose members are otherwise valid is still refused, because the first message
  // must be connect.
  const Case cases[] = {
      {R"({"type":"connect","user":"u","password":"p","properties":{"a":"1","b":[0],"c":"2"}})",
       "Mensagem inválida: a propriedade \"b\" deve ser um texto."},
      {R"({"type":"connect","user":"u","password":"p","properties":{"a":1}})",
       "Mensagem inválida: a propriedade \"a\" deve ser um texto."},
      {R"({"properties":[],"type":"connect","user":"u","password":"p"})",
       "Mensagem inválida: o membro \"properties\" deve ser um objeto."},
      {R"({"type":"connect","user":["u"],"password":"p"})",
       "Mensagem inválida: o membro \"user\" deve ser um texto."},
      {R"({"type":"connect","user":"u"})", "Mensagem inválida: o membro \"password\" deve ser um texto."},
      {R"({"params":[[1]],"type":"call","id":1,"class":"A","method":"B"})",
       "Mensagem inválida: a primeira mensagem deve ser \"connect\"."},
      {R"({"type":"outro"})", "Mensagem inválida: tipo desconhecido."},
      {"[1]", "Mensagem inválida: não é um objeto JSON em UTF-8."},
      {R"({"type":"connect","user":"\udc00","password":"p"})",
       "Mensagem inválida: não é um objeto JSON em UTF-8."},
      {"{\"novo\":" + deep + ",\"type\":\"connect\",\"user\":\"u\",\"password\":\"p\"}",
       "Mensagem inválida: o JSON passa de 512 níveis de aninhamento."},
  };
  for (const Case& c : cases) {
    try {
      decodeConnectMessage(c.frame);
      ADD_FAILURE() << c.frame.substr(0, 80);
    } catch (const EProtocolError& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.frame.substr(0, 80);
    }
  }
}

// What a "connect" keeps while its key check waits is bounded by memory,
// not by its bytes: a frame of 64 KiB of one-letter properties keeps about
// nine times that, and is refused at the member that passes the bound; a
// connect within it is read whole and keeps what connectKeptBytes says.
TEST(Messages, AConnectIsRefusedAtTheMemberWhoseMemoryPassesItsBound) {
  // kBound limits the memory the decoded members would keep, not the bytes of the frame.
  constexpr size_t kBound = 64u << 10;
  std::string pequenas = R"({"type":"connect","user":"u","password":"p","properties":{)";
  while (pequenas.size() < (64u << 10) - 16) pequenas += R"("a":"b",)";
  pequenas += R"("z":"b"}})";
  EXPECT_GT(connectKeptBytes(decodeConnectMessage(pequenas)), 8 * pequenas.size())
      << "without a bound it is read whole";
  const std::string grande(kBound, 'u');
  // Three refusals: the many small properties, a 64 KiB user, and a 64 KiB password placed before
  // "type", so the bound applies to members read before the type is known.
  const std::string recusas[] = {
      pequenas,
      R"({"type":"connect","user":")" + grande + R"(","password":"p"})",
      R"({"properties":{"a":"b"},"password":")" + grande + R"(","type":"connect","user":"u"})",
  };
  for (const std::string& frame : recusas) {
    try {
      decodeConnectMessage(frame, kBound);
      ADD_FAILURE() << frame.substr(0, 80);
    } catch (const EProtocolError& e) {
      EXPECT_STREQ(e.what(),
                   "Mensagem \"connect\" grande demais: seus membros ocupariam mais de 65536 bytes "
                   "na memória.")
          << frame.substr(0, 80);
    }
  }
  // The largest that fits, one property at a time.
  std::string cabe = R"({"type":"connect","user":"u","password":"p","properties":{"x":"1")";
  ConnectMessage m = decodeConnectMessage(cabe + "}}", kBound);
  // The cost of one "x":"1" property is the kept size of a connect holding it, minus that of a
  // connect with no properties. The loop then adds properties while one more still fits, so the
  // throw at the end lands exactly one property past the bound.
  const size_t umaPropriedade = connectKeptBytes(m) - connectKeptBytes(ConnectMessage{"u", "p", {}});
  while (connectKeptBytes(m) + umaPropriedade <= kBound) {
    cabe += R"(,"x":"1")";
    m = decodeConnectMessage(cabe + "}}", kBound);
  }
  EXPECT_LE(connectKeptBytes(m), kBound);
  EXPECT_GT(m.properties.size(), 100u) << "a client's few properties fit many times over";
  EXPECT_THROW(decodeConnectMessage(cabe + R"(,"x":"1"}})", kBound), EProtocolError);
}

// The JSON reader takes a low surrogate alone and would hand on bytes that
// are not UTF-8; both kinds alone are refused as text that is not JSON,
// in messages and in HTTP bodies, and a pair is a character.
TEST(Messages, LoneSurrogatesAreRefusedAndTooDeepSaysSo) {
  // A lone low surrogate, a lone high one, a low one between letters, and a high one followed by a
  // plain escape. Each must be refused inside params, as a member name, and in an HTTP body.
  for (const char* text : {R"(\udc00)", R"(\ud800)", R"(a\udfffb)", R"(\ud800\u0041)"}) {
    SCOPED_TRACE(text);
    const std::string call =
        std::string(R"({"type":"call","id":1,"class":"A","method":"B","params":[")") + text + R"("]})";
    EXPECT_THROW(decodeClientMessage(call), EProtocolError);
    EXPECT_THROW(decodeClientMessage(std::string(R"({"type":"call","id":1,"class":"A","method":"B",")") +
                                     text + R"(":1})"),
                 EProtocolError)
        << "in a name";
    try {
      decodeHttpArguments(std::string(R"([")") + text + R"("])");
      ADD_FAILURE();
    } catch (const EProtocolError& e) {
      EXPECT_STREQ(e.what(), "O corpo da requisição não é JSON em UTF-8.");
    }
  }
  const auto pair = std::get<CallMessage>(
      decodeClientMessage(R"({"type":"call","id":1,"class":"A","method":"B","params":["\ud83d\ude00"]})"));
  // An escaped high and low pair is joined into one four-byte UTF-8 character.
  EXPECT_EQ(pair.params[0].text(), "\xF0\x9F\x98\x80");

  const std::string deep = std::string(513, '[') + std::string(513, ']');
  try {
    decodeHttpArguments(deep);
    ADD_FAILURE();
  } catch (const EProtocolError& e) {
    EXPECT_STREQ(e.what(), "O corpo da requisição passa de 512 níveis de aninhamento de JSON.");
  }
  EXPECT_NO_THROW(decodeHttpArguments(std::string(512, '[') + std::string(512, ']')));
  try {
    decodeClientMessage(R"({"type":"call","id":1,"class":"A","method":"B","params":)" + deep + "}");
    ADD_FAILURE();
  } catch (const EProtocolError& e) {
    EXPECT_STREQ(e.what(), "Mensagem inválida: o JSON passa de 512 níveis de aninhamento.");
  }
}

TEST(Messages, OutgoingTextIsAlwaysValidUtf8) {
  // Outgoing bytes that are not UTF-8 are replaced, not refused. The expected text holds one
  // U+FFFD for the stray \xC3 and one for each of the three bytes \xED\xA0\x80.
  const zyn::JsonValue bad = zyn::JsonValue::string("a\xC3(b\xED\xA0\x80");
  const std::string out = toJsonText(bad);
  EXPECT_TRUE(isValidUtf8(out));
  EXPECT_EQ(out, "\"a\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

TEST(HttpArguments, BodyFormsFollowDataSnap) {
  struct Case {
    const char* body;
    const char* args;
  };
  // An empty or blank body gives no arguments, and an array is taken as is. An object's
  // "_parameters" array becomes the arguments; any other object or a lone scalar becomes the
  // single argument.
  const Case cases[] = {
      {"", "[]"},
      {" \r\n", "[]"},
      {"[2,3]", "[2,3]"},
      {R"({"_parameters":[2,"x"]})", R"([2,"x"])"},
      {R"({"a":1,"b":[1,2]})", R"([{"a":1,"b":[1,2]}])"},
      {"7", "[7]"},
      {"[[1],{\"a\":[]}]", "[[1],{\"a\":[]}]"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(decodeHttpArguments(c.body)), c.args) << c.body;
  // An unfinished array, and a "_parameters" that is not an array, are refused.
  EXPECT_THROW(decodeHttpArguments("[1,"), EProtocolError);
  EXPECT_THROW(decodeHttpArguments(R"({"_parameters":3})"), EProtocolError);
}

TEST(Values, EachKindReadsLenientlyAndAnswersCanonically) {
  struct Case {
    ValueType type;
    const char* sent;       // JSON
    bool isText;            // the text of a path segment
    const char* canonical;  // nullptr: refused
  };
  // Numbers and booleans are also read from strings, booleans in any letter case. An Int64 past
  // 2^53 answers as a string. Currency keeps four decimals, sending the halfway values 0.00005 and
  // 0.00015 to "0" and "0.0002". A DateTime answers with milliseconds and refuses a day that does
  // not exist.
  const Case cases[] = {
      {ValueType::String, R"("ação")", false, R"("ação")"},
      {ValueType::String, "12", false, R"("12")"},
      {ValueType::String, "null", false, nullptr},
      {ValueType::Integer, "2147483647", false, "2147483647"},
      {ValueType::Integer, R"("-5")", false, "-5"},
      {ValueType::Integer, "2147483648", false, nullptr},
      {ValueType::Integer, "1.0", false, nullptr},
      {ValueType::Integer, "1e2", false, nullptr},
      {ValueType::Integer, R"(" 1")", false, nullptr},
      {ValueType::Int64, "9007199254740993", false, R"("9007199254740993")"},
      {ValueType::Int64, R"("-9223372036854775808")", false, R"("-9223372036854775808")"},
      {ValueType::Int64, R"("9223372036854775808")", false, nullptr},
      {ValueType::Boolean, "true", false, "true"},
      {ValueType::Boolean, R"("FALSE")", false, "false"},
      {ValueType::Boolean, "1", false, nullptr},
      {ValueType::Double, "0.1", false, "0.1"},
      {ValueType::Double, R"("1e300")", false, "1e+300"},
      {ValueType::Double, R"("nan")", false, nullptr},
      {ValueType::Double, R"("inf")", false, nullptr},
      {ValueType::Currency, R"("1234.5")", false, R"("1234.5")"},
      {ValueType::Currency, "0.00005", false, R"("0")"},
      {ValueType::Currency, "0.00015", false, R"("0.0002")"},
      {ValueType::Currency, R"("1,5")", false, nullptr},
      {ValueType::DateTime, R"("2024-02-29T23:59:59.5")", false, R"("2024-02-29T23:59:59.500")"},
      {ValueType::DateTime, R"("2024-02-30")", false, nullptr},
      {ValueType::DateTime, "45000", false, nullptr},
      {ValueType::JsonObject, "null", false, "null"},
      {ValueType::JsonObject, "[]", false, nullptr},
      {ValueType::JsonArray, "[1]", false, "[1]"},
      {ValueType::JsonArray, "{}", false, nullptr},
      {ValueType::JsonValue, R"("x")", false, R"("x")"},
      // Path segments: the text is read as the kind.
      {ValueType::Integer, "42", true, "42"},
      {ValueType::String, "42", true, R"("42")"},
      {ValueType::JsonObject, R"({"a":1})", true, R"({"a":1})"},
      {ValueType::JsonValue, "abc", true, nullptr},
      {ValueType::Boolean, "true", true, "true"},
  };
  for (const Case& c : cases) {
    // For a path segment the raw text becomes a JSON string flagged as text, so "42" read as
    // Integer gives 42, while read as String it gives "42". Other cases parse `sent` as JSON.
    const Argument arg{c.isText ? zyn::JsonValue::string(c.sent) : json(c.sent), c.isText};
    const std::string what = std::string(typeName(c.type)) + " " + c.sent;
    if (c.canonical == nullptr) {
      EXPECT_THROW(normalize(arg, c.type), EInvalidParameters) << what;
    } else {
      EXPECT_EQ(normalize(arg, c.type).toJson(), c.canonical) << what;
    }
  }
}

}  // namespace
}  // namespace zyn::rpc::test
