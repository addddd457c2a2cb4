#include "common/text/string_ciphers.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <array>
#include <memory>

#include "common/text/hashes.h"
#include "common/text/win1252.h"

namespace zyn {
namespace {

// ---- CryptString -----------------------------------------------------------

// The Windows programs process the text in blocks of this size; RC4 is one
// stream across the blocks, so the block size only bounds the working step.
constexpr size_t kCryptBlock = 1024 * 1024;
// The default full-RSA provider derives 40-bit RC4 keys and pads them with
// zero salt to 16 bytes.
constexpr size_t kKeyBytes = 5;
constexpr size_t kRc4KeyLength = 16;

[[noreturn]] void throwCryptError(std::string_view step) {
  std::string detail;
  if (const unsigned long code = ERR_get_error()) {
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    detail = std::string(": ") + text.data();
  }
  ERR_clear_error();
  throw ECryptError("CryptString: falha ao " + std::string(step) + detail);
}

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using LibCtxPtr = std::unique_ptr<OSSL_LIB_CTX, Deleter<OSSL_LIB_CTX, OSSL_LIB_CTX_free>>;
using MdPtr = std::unique_ptr<EVP_MD, Deleter<EVP_MD, EVP_MD_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using CipherPtr = std::unique_ptr<EVP_CIPHER, Deleter<EVP_CIPHER, EVP_CIPHER_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;

struct ProviderUnload {
  void operator()(OSSL_PROVIDER* p) const { OSSL_PROVIDER_unload(p); }
};
using ProviderPtr = std::unique_ptr<OSSL_PROVIDER, ProviderUnload>;

// RC4 lives in OpenSSL's legacy provider. It is loaded into a library context
// of this call alone so that the rest of the process never sees legacy
// algorithms through the default context.
// Members are released in reverse order: the providers before their context.
struct CipherLibrary {
  LibCtxPtr context;
  ProviderPtr legacy;
  ProviderPtr standard;  // the legacy provider leans on it for SHA-1 and more

  CipherLibrary() : context(OSSL_LIB_CTX_new()) {
    if (!context) throwCryptError("criar o contexto de criptografia");
    legacy.reset(OSSL_PROVIDER_load(context.get(), "legacy"));
    if (!legacy) throwCryptError("carregar o provedor legado (RC4)");
    standard.reset(OSSL_PROVIDER_load(context.get(), "default"));
    if (!standard) throwCryptError("carregar o provedor padrão");
  }
};

std::u16string utf16Units(std::string_view utf8);

std::array<unsigned char, kRc4KeyLength> deriveKey(OSSL_LIB_CTX* context, std::string_view passphrase) {
  // The Windows programs hand CryptHashData the passphrase's character count
  // as its byte count, so only the first half of its UTF-16LE form is hashed.
  const std::u16string units = utf16Units(passphrase);
  std::string material;
  for (const char16_t unit : units) {
    material += static_cast<char>(unit & 0xFF);
    material += static_cast<char>(unit >> 8);
  }
  material.resize(units.size());

  MdPtr sha1(EVP_MD_fetch(context, "SHA1", nullptr));
  if (!sha1) throwCryptError("obter o SHA-1");
  MdCtxPtr hash(EVP_MD_CTX_new());
  if (!hash) throwCryptError("criar o hash");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestInit_ex2(hash.get(), sha1.get(), nullptr) != 1 ||
      EVP_DigestUpdate(hash.get(), material.data(), material.size()) != 1 ||
      EVP_DigestFinal_ex(hash.get(), digest, &size) != 1)
    throwCryptError("calcular o hash da chave");

  std::array<unsigned char, kRc4KeyLength> key{};
  std::copy_n(digest, kKeyBytes, key.begin());
  return key;
}

std::string rc4(std::string_view input, std::string_view passphrase, bool encrypt) {
  CipherLibrary library;
  const auto key = deriveKey(library.context.get(), passphrase);
  CipherPtr cipher(EVP_CIPHER_fetch(library.context.get(), "RC4", nullptr));
  if (!cipher) throwCryptError("obter o RC4");
  CipherCtxPtr state(EVP_CIPHER_CTX_new());
  if (!state) throwCryptError("criar o estado do RC4");
  if (EVP_CipherInit_ex2(state.get(), cipher.get(), nullptr, nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_key_length(state.get(), static_cast<int>(key.size())) != 1 ||
      EVP_CipherInit_ex2(state.get(), nullptr, key.data(), nullptr, encrypt ? 1 : 0, nullptr) != 1)
    throwCryptError("preparar a chave RC4");

  std::string output(input.size(), '\0');
  for (size_t pos = 0; pos < input.size(); pos += kCryptBlock) {
    const size_t n = std::min(kCryptBlock, input.size() - pos);
    int written = 0;
    if (EVP_CipherUpdate(state.get(), reinterpret_cast<unsigned char*>(output.data() + pos), &written,
                         reinterpret_cast<const unsigned char*>(input.data() + pos),
                         static_cast<int>(n)) != 1 ||
        static_cast<size_t>(written) != n)
      throwCryptError(encrypt ? "cifrar" : "decifrar");
  }
  return output;
}

// ---- UTF-16 units ----------------------------------------------------------

// Scrambled texts can hold unpaired surrogates (a reversed pair, a shifted
// unit). They travel as their 3-byte form so that every text of units
// survives the trip through UTF-8 and back.
std::u16string utf16Units(std::string_view utf8) {
  std::u16string units;
  units.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const auto b0 = static_cast<unsigned char>(utf8[pos]);
    if (b0 == 0xED && pos + 2 < utf8.size()) {
      const auto b1 = static_cast<unsigned char>(utf8[pos + 1]);
      const auto b2 = static_cast<unsigned char>(utf8[pos + 2]);
      if (b1 >= 0xA0 && b1 <= 0xBF && (b2 & 0xC0) == 0x80) {
        units += static_cast<char16_t>(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
        pos += 3;
        continue;
      }
    }
    const char32_t cp = decodeUtf8(utf8, pos);
    if (cp >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(cp);
    }
  }
  return units;
}

std::string utf8Of(const std::u16string& units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    // A lone surrogate takes its 3-byte form (appendUtf8 does not refuse it).
    appendUtf8(out, unit);
  }
  return out;
}

// ---- Scramblers --------------------------------------------------------------

char16_t shifted(char16_t unit, bool add) {
  return static_cast<char16_t>(add ? unit + kScrambleShift : unit - kScrambleShift);
}

// Reverses the text; the result's 1st, 3rd, ... units get the shift added and
// the 2nd, 4th, ... subtracted.
std::u16string scramble(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  bool add = true;
  for (auto it = text.rbegin(); it != text.rend(); ++it, add = !add) out += shifted(*it, add);
  return out;
}

std::u16string unscramble(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  bool add = text.size() % 2 == 0;
  for (auto it = text.rbegin(); it != text.rend(); ++it, add = !add) out += shifted(*it, add);
  return out;
}

}  // namespace

std::string CryptString(std::string_view text, bool encrypt, std::string_view passphrase) {
  if (encrypt) return base64Encode(rc4(toWin1252(text), passphrase, true));
  return fromWin1252(rc4(base64Decode(toWin1252(text)), passphrase, false));
}

std::string fCriptografa(std::string_view text) { return utf8Of(scramble(utf16Units(text))); }

std::string fDescriptografa(std::string_view text) { return utf8Of(unscramble(utf16Units(text))); }

std::string fDescriptografaSimples(std::string_view text) { return fDescriptografa(text); }

// A text of even length keeps its last unit out of every pass but the last.
// With a negative code no pass runs, and that unit is never put back: the
// stored values depend on this, so it stays.
std::string fCriptografaCod(int code, std::string_view text) {
  std::u16string units = utf16Units(text);
  const int passes = code % 8 + 1;
  const bool holdLast = !units.empty() && units.size() % 2 == 0;
  char16_t held = 0;
  if (holdLast) {
    held = units.back();
    units.pop_back();
  }
  for (int pass = 1; pass <= passes; ++pass) {
    if (holdLast && pass == passes) units += held;
    units = scramble(units);
  }
  return utf8Of(units);
}

std::string fDescriptografaCod(int code, std::string_view text) {
  const int passes = code % 8 + 1;
  if (passes <= 0) return std::string(text);
  std::u16string units = unscramble(utf16Units(text));
  const bool holdLast = !units.empty() && units.size() % 2 == 0;
  char16_t held = 0;
  if (holdLast) {
    held = units.back();
    units.pop_back();
  }
  for (int pass = 2; pass <= passes; ++pass) units = unscramble(units);
  if (holdLast) units += held;
  return utf8Of(units);
}

}  // namespace zyn
