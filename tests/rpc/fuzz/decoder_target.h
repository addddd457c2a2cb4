#pragma once
// The decoders under fuzzing: the first byte picks what the rest is fed to.
// Shared by the libFuzzer target and the test that replays the corpus, so
// every input the fuzzer kept runs in the ordinary suite too.
//
// Besides not crashing, decoding must be stable: what decodes, encoded
// again, decodes to the same encoding.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/protocol.h"
#include "rpc/values.h"

namespace zyn::rpc::fuzz {

inline void check(bool condition) {
  if (!condition) std::abort();
}

template <class Message, class Decode>
void roundTrip(std::string_view frame, Decode decode) {
  Message first;
  try {
    first = decode(frame);
  } catch (const EProtocolError&) {
    return;
  }
  const std::string encoded = encodeMessage(first);
  check(isValidUtf8(encoded));
  const std::string again = encodeMessage(decode(encoded));
  check(again == encoded);
}

inline void clientRoundTrip(std::string_view frame) {
  roundTrip<ClientMessage>(frame, [](std::string_view f) { return decodeClientMessage(f); });
}

// The first message of a connection is read by a reader of its own, which
// keeps only the members of "connect": it takes exactly the frames the full
// decoder reads as "connect", and reads them the same.
inline void connectAgrees(std::string_view frame) {
  std::optional<ConnectMessage> full;
  try {
    ClientMessage m = decodeClientMessage(frame);
    if (auto* c = std::get_if<ConnectMessage>(&m)) full = std::move(*c);
  } catch (const EProtocolError&) {
  }
  std::optional<ConnectMessage> first;
  try {
    first = decodeConnectMessage(frame);
  } catch (const EProtocolError&) {
  }
  check(full.has_value() == first.has_value());
  if (full) check(encodeMessage(ClientMessage{*full}) == encodeMessage(ClientMessage{*first}));
}

inline void serverRoundTrip(std::string_view frame) {
  roundTrip<ServerMessage>(frame, [](std::string_view f) { return decodeServerMessage(f); });
}

inline void normalizeAll(const Argument& arg) {
  for (int t = 0; t <= static_cast<int>(ValueType::Callback); ++t) {
    try {
      const zyn::JsonValue canonical = normalize(arg, static_cast<ValueType>(t));
      // The canonical form reads back as itself.
      check(normalize(Argument{canonical, false}, static_cast<ValueType>(t)).toJson() == canonical.toJson());
    } catch (const EInvalidParameters&) {
    } catch (const EConvertError&) {
    }
  }
}

inline void runDecoderTarget(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0: {  // a byte stream as the server reads it, in uneven pieces
      FrameDecoder decoder(4096);
      std::vector<std::string> frames;
      try {
        for (size_t pos = 0, piece = 1; pos < input.size(); pos += piece, piece = piece % 13 + 1)
          decoder.feed(input.substr(pos, piece), frames);
      } catch (const EProtocolError&) {
      }
      for (const std::string& f : frames) {
        check(!f.empty() && f.size() <= 4096);
        clientRoundTrip(f);
      }
      break;
    }
    case 1:
      clientRoundTrip(input);
      connectAgrees(input);
      break;
    case 2: serverRoundTrip(input); break;
    case 3: {  // an HTTP POST body
      std::vector<zyn::JsonValue> args;
      try {
        args = decodeHttpArguments(input);
      } catch (const EProtocolError&) {
        return;
      }
      for (const zyn::JsonValue& a : args) normalizeAll(Argument{a, false});
      break;
    }
    case 4:  // an HTTP path segment
      normalizeAll(Argument{zyn::JsonValue::string(std::string(input)), true});
      break;
  }
}

}  // namespace zyn::rpc::fuzz
