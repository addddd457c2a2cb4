#include "support/web_sql_stand_in.h"

#include <openssl/evp.h>

#include "common/text/hashes.h"
#include "common/text/win1252.h"

namespace zyn::test {

WebSqlStandIn::WebSqlStandIn() {
  server_.post(R"(/websql.*)", [this](const LoopbackRequest& request, LoopbackResponse& response) {
    Received got;
    got.path = request.path;
    got.fields = request.formFields;
    got.srv = request.formField("srv").value_or("");
    got.sql = zyn::fromWin1252(decipher(got.srv));
    Responder responder;
    {
      std::lock_guard lock(mutex_);
      received_.push_back(got);
      responder = responder_;
    }
    // An empty responder gives the default Reply, status 200 with body "OK".
    const Reply reply = responder ? responder(got.sql) : Reply{};
    response.status = reply.status;
    response.setContent(reply.body, "text/plain; charset=windows-1252");
  });
  server_.start();
}

std::string WebSqlStandIn::decipher(std::string base64) {
  while (base64.size() % 4 != 0) base64 += '=';
  const std::string cipher = zyn::base64Decode(base64);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // One block of room beyond the ciphertext for what the final call writes.
  std::string plain(cipher.size() + 16, '\0');
  int written = 0, last = 0;
  EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(kKey.data()),
                     reinterpret_cast<const unsigned char*>(kIv.data()));
  EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &written,
                    reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()));
  const int ok =
      EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + written, &last);
  EVP_CIPHER_CTX_free(context);
  // Failed padding gives the marker text instead of partial bytes.
  if (ok != 1) return "(bad padding)";
  plain.resize(static_cast<size_t>(written + last));
  return plain;
}

}  // namespace zyn::test
