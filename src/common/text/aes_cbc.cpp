/*
 * Runs AES-128-CBC both ways through one helper, run, which both public functions call. Encryption
 * keeps OpenSSL's PKCS #7 padding. Decryption turns padding off and only ever gets whole blocks.
 */
#include "common/text/aes_cbc.h"

#include <openssl/evp.h>

#include <memory>

#include "common/core/exceptions.h"

namespace zyn {

namespace {

constexpr size_t kBlock = 16;

std::string run(std::string_view input, std::string_view key, std::string_view iv, bool encrypt) {
  if (key.size() < kBlock || iv.size() < kBlock)
    throw Exception("A chave e o vetor da cifra devem ter 16 bytes.");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  // Padding can add up to a whole block, so there is room for the input plus 16 bytes; the string
  // is cut to what was written.
  std::string out(input.size() + kBlock, '\0');
  int written = 0;
  int last = 0;
  auto* data = reinterpret_cast<unsigned char*>(out.data());
  // Padding is turned off only after the context is set up for the cipher.
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                        reinterpret_cast<const unsigned char*>(key.data()),
                        reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0) != 1 ||
      (!encrypt && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) ||
      EVP_CipherUpdate(ctx.get(), data, &written, reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), data + written, &last) != 1)
    throw Exception("Falha na cifra.");
  out.resize(static_cast<size_t>(written + last));
  return out;
}

}  // namespace

std::string aes128CbcEncrypt(std::string_view plain, std::string_view key, std::string_view iv) {
  return run(plain, key, iv, true);
}

std::string aes128CbcDecryptBlocks(std::string_view cipher, std::string_view key, std::string_view iv) {
  // 37 bytes become 32: with padding off, a partial block would make the final step fail.
  return run(cipher.substr(0, cipher.size() / kBlock * kBlock), key, iv, false);
}

}  // namespace zyn
