/*
 * Asks an attachment's engine for its encryption state and reads the reply, a run of items each
 * made of a one-byte tag, a two-byte little-endian length and that many bytes, stopping at the end
 * tag. It also answers whether the plugin manager can load a database-crypt or key-holder plugin
 * by name.
 */
#include <array>

#include "common/text/text.h"
#include "database/fb/fb_internal.h"

namespace zyn::fb {
namespace {

// The little-endian integer of an info item (the engine's portable form).
int64_t portableInteger(const unsigned char* bytes, size_t length) {
  int64_t value = 0;
  // Byte i lands at bits 8*i, so the bytes {0x34, 0x12} give 0x1234.
  for (size_t i = 0; i < length; ++i) value |= static_cast<int64_t>(bytes[i]) << (8 * i);
  // Sign-extend a value shorter than 8 bytes.
  if (length > 0 && length < 8 && (bytes[length - 1] & 0x80)) value -= int64_t{1} << (8 * length);
  return value;
}

bool plainIdentifier(std::string_view name) {
  // A name must start with an ASCII letter, followed by letters, digits or underscores, and have
  // at most 63 characters; any other text is refused before it reaches the plugin manager.
  if (name.empty() || name.size() > 63) return false;
  if (!((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) return false;
  for (const char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

}  // namespace

CryptState cryptState(Attachment& attachment) {
  Firebird::IAttachment* handle = attachment.handle();
  const unsigned char items[] = {fb_info_crypt_state, isc_info_end};
  std::array<unsigned char, 64> buffer{};
  detail::checked([&](auto* st) {
    handle->getInfo(st, sizeof items, items, static_cast<unsigned>(buffer.size()), buffer.data());
  });
  size_t pos = 0;
  // A truncated reply, an item that runs past the buffer or an error item ends the walk, and the
  // function throws.
  while (pos < buffer.size() && buffer[pos] != isc_info_end) {
    const unsigned char item = buffer[pos++];
    if (item == isc_info_truncated || pos + 2 > buffer.size()) break;
    // The masking undoes the sign extension of the two-byte read: {0x00, 0x80} reads -32768 and
    // becomes 32768.
    const size_t length = static_cast<size_t>(portableInteger(&buffer[pos], 2)) & 0xFFFF;
    pos += 2;
    if (pos + length > buffer.size()) break;
    if (item == fb_info_crypt_state) {
      const int64_t flags = portableInteger(&buffer[pos], length);
      return CryptState{(flags & fb_info_crypt_encrypted) != 0, (flags & fb_info_crypt_process) != 0};
    }
    if (item == isc_info_error) break;
    pos += length;
  }
  throw FbError("The engine did not report the database's encryption state.");
}

bool pluginAvailable(PluginKind kind, std::string_view name) {
  if (!plainIdentifier(name)) return false;
  const unsigned type = kind == PluginKind::DbCrypt ? Firebird::IPluginManager::TYPE_DB_CRYPT
                                                    : Firebird::IPluginManager::TYPE_KEY_HOLDER;
  const std::string names(name);
  Firebird::IPluginManager* manager = detail::master()->getPluginManager();
  detail::Ref<Firebird::IPluginSet> set(
      detail::checked([&](auto* st) { return manager->getPlugins(st, type, names.c_str(), nullptr); }));
  // An empty set or a set that yields no plugin answers false; a plugin found is released at once,
  // since only whether it loads is asked.
  if (!set) return false;
  Firebird::IPluginBase* plugin = detail::checked([&](auto* st) { return set->getPlugin(st); });
  if (!plugin) return false;
  manager->releasePlugin(plugin);
  return true;
}

}  // namespace zyn::fb
