/*
 * Fills a registry with placeholder classes for the provider-module, asynchronous-query and
 * remote-method names it does not hold yet, each instance knowing only its class name.
 */
#include "rpc/server_classes.h"

namespace zyn::rpc {

namespace {

void registerPlaceholder(ClassRegistry& registry, std::string_view entryName, std::string_view className) {
  if (registry.contains(entryName)) return;
  // The factory keeps its own copy of the class name, so it does not depend on the lifetime of the
  // view passed in.
  registry.add<PlaceholderServerObject>(std::string(entryName), [name = std::string(className)] {
    return std::make_unique<PlaceholderServerObject>(name);
  });
}

}  // namespace

void registerServerClasses(ClassRegistry& registry) {
  for (std::string_view name : kProviderModuleClasses) registerPlaceholder(registry, name, name);
  registerPlaceholder(registry, kAsyncQueryServerClass, kAsyncQueryClass);
  for (std::string_view name : kRemoteMethodClasses) registerPlaceholder(registry, name, name);
}

}  // namespace zyn::rpc
