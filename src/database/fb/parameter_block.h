#pragma once
// The parameter blocks the engine takes (database attachment, transaction,
// service attachment and service start), built with the engine's own
// builder. Private to the Firebird layer.

#include <firebird/Interface.h>

#include <string>

#include "database/fb/fb_internal.h"

namespace zyn::fb::detail {

// Builds one parameter block of `kind` (an IXpbBuilder kind) and keeps its
// bytes until it goes.
class ParameterBlock {
 public:
  explicit ParameterBlock(unsigned kind)
      : builder_(checked([&](auto* st) { return util()->getXpbBuilder(st, kind, nullptr, 0); })) {}
  ~ParameterBlock() { builder_->dispose(); }
  ParameterBlock(const ParameterBlock&) = delete;
  ParameterBlock& operator=(const ParameterBlock&) = delete;

  void tag(unsigned char tag) {
    checked([&](auto* st) { builder_->insertTag(st, tag); });
  }
  void integer(unsigned char tag, int value) {
    checked([&](auto* st) { builder_->insertInt(st, tag, value); });
  }
  void byte(unsigned char tag, unsigned char value) {
    checked([&](auto* st) { builder_->insertBytes(st, tag, &value, 1); });
  }
  // The text as it is, an empty one included (a service request may need
  // the item even empty).
  void text(unsigned char tag, const std::string& value) {
    checked([&](auto* st) { builder_->insertString(st, tag, value.c_str()); });
  }
  // Left out when empty: an option that was not set (user, role, charset)
  // must not reach the engine as an empty value.
  void optionalText(unsigned char tag, const std::string& value) {
    if (!value.empty()) text(tag, value);
  }

  unsigned length() const {
    return checked([&](auto* st) { return builder_->getBufferLength(st); });
  }
  const unsigned char* bytes() const {
    return checked([&](auto* st) { return builder_->getBuffer(st); });
  }

 private:
  Firebird::IXpbBuilder* builder_;
};

}  // namespace zyn::fb::detail
