#pragma once
// The run-time class registry: classes found by their names, as the Windows
// programs' units registered their classes when they started and withdrew
// them when they ended. One object, made by the start-up; code that only
// knows a class's name (a portal record's, a module package's) asks it for
// the class and makes instances through the class's factory.
//
// An entry is only a name, its parent's name and a factory: what a family of
// classes knows about its members beyond that stays with the family, keyed
// by the same name.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/core/exceptions.h"

namespace zyn::platform {

// A class name was registered twice.
ZYN_DECLARE_EXCEPTION(EFilerError, Exception);

// Base of every object a registered class makes.
class RegisteredObject {
 public:
  virtual ~RegisteredObject() = default;
};

class NamedClassRegistry {
 public:
  struct Entry {
    std::string name;
    std::string parent;  // empty for none
    // Makes a new instance, owned by the caller.
    std::function<std::unique_ptr<RegisteredObject>()> factory;
  };

  // Raises EFilerError "A class named <name> already exists" when the name
  // (ASCII letter case aside) is taken.
  void add(Entry entry);
  // Withdraws the class of that name (letter case aside); nothing when none.
  void remove(std::string_view name);
  // The class of that name, ASCII letter case ignored; none when it is not
  // registered. The entry stays valid for its holder after a removal.
  std::shared_ptr<const Entry> find(std::string_view name) const;

  // The once-only guard of a unit's start and end: beginUnit is true only
  // for the first start of the unit, endUnit only for the end that matches
  // the first start (the starts and ends are counted), so a unit's classes
  // are registered once however often it is started.
  bool beginUnit(std::string_view unit);
  bool endUnit(std::string_view unit);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Entry>, std::less<>> entries_;  // by upper-cased name
  std::map<std::string, int, std::less<>> units_;
};

}  // namespace zyn::platform
