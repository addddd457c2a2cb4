/*
 * Keeps classes keyed by ASCII upper-cased name and counts unit starts under one mutex; entries
 * are shared, so a removal drops only the map's reference.
 */
#include "platform/named_class_registry.h"

#include "common/text/text.h"

namespace zyn::platform {

void NamedClassRegistry::add(Entry entry) {
  // Upper-cased outside the lock; "Foo" and "FOO" share a key.
  std::string key = upperAscii(entry.name);
  std::scoped_lock lock(mutex_);
  if (entries_.contains(key)) throw EFilerError("A class named " + entry.name + " already exists");
  entries_.emplace(std::move(key), std::make_shared<const Entry>(std::move(entry)));
}

void NamedClassRegistry::remove(std::string_view name) {
  std::scoped_lock lock(mutex_);
  entries_.erase(upperAscii(name));
}

std::shared_ptr<const NamedClassRegistry::Entry> NamedClassRegistry::find(std::string_view name) const {
  std::scoped_lock lock(mutex_);
  const auto found = entries_.find(upperAscii(name));
  return found == entries_.end() ? nullptr : found->second;
}

bool NamedClassRegistry::beginUnit(std::string_view unit) {
  std::scoped_lock lock(mutex_);
  return ++units_[std::string(unit)] == 1;
}

bool NamedClassRegistry::endUnit(std::string_view unit) {
  std::scoped_lock lock(mutex_);
  const auto found = units_.find(unit);
  if (found == units_.end()) return false;
  // Starts A, A then two ends: the first end leaves a count of 1 and answers false; the second
  // reaches 0, erases the unit and answers true.
  if (--found->second > 0) return false;
  units_.erase(found);
  return true;
}

}  // namespace zyn::platform
