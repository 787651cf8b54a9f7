/*
 * Holds the adapter script as a constant and gives out its text and its digest, both taken from
 * the same bytes, so an edit to the script changes the digest with it.
 */
#include "bridge/adapter_stub.hpp"

#include "base/digest.hpp"

namespace postwren::bridge::adapter_stub {

namespace {

// The script installs two globals. Registering stores only an entry; `get` builds the adapter
// through the entry's factory, awaits its init and then caches it, so a failed init leaves nothing
// cached. An unknown id gives null even before a runtime is set, while a known one without a
// runtime throws. Setting a runtime empties the cache, so adapters are built again with the new
// one. In the preprocess settings an entry's own values override the defaults.
constexpr std::string_view kScript = R"js((function () {
  "use strict";

  var DEFAULT_PREPROCESS_CONFIG = {
    outputFormat: "html",
    removeIframes: true,
    removeComments: true,
    removeSpecialTags: true,
    removeSvgImages: true,
    processCodeBlocks: true,
    processLazyImages: true,
    removeEmptyElements: true,
    removeDataAttributes: true,
    removeSrcset: true,
    removeSizes: true
  };

  var entries = new Map();
  var instances = new Map();
  var runtime = null;

  var registry = {
    setRuntime: function (value) {
      runtime = value;
      instances.clear();
    },
    register: function (entry) {
      entries.set(entry.meta.id, entry);
    },
    registerAll: function (list) {
      for (var i = 0; i < list.length; i++) {
        registry.register(list[i]);
      }
    },
    get: async function (platformId) {
      if (instances.has(platformId)) {
        return instances.get(platformId);
      }
      var entry = entries.get(platformId);
      if (!entry) {
        return null;
      }
      if (!runtime) {
        throw new Error("Runtime not set. Call setRuntime() first.");
      }
      var adapter = entry.factory(runtime);
      await adapter.init(runtime);
      instances.set(platformId, adapter);
      return adapter;
    },
    getAllMeta: function () {
      return Array.from(entries.values(), function (entry) {
        return entry.meta;
      });
    },
    has: function (platformId) {
      return entries.has(platformId);
    },
    getRegisteredIds: function () {
      return Array.from(entries.keys());
    },
    clear: function () {
      entries.clear();
      instances.clear();
    },
    getPreprocessConfig: function (platformId) {
      var entry = entries.get(platformId);
      return Object.assign({}, DEFAULT_PREPROCESS_CONFIG, entry && entry.preprocessConfig);
    },
    getPreprocessConfigs: function (platformIds) {
      var out = {};
      for (var i = 0; i < platformIds.length; i++) {
        out[platformIds[i]] = registry.getPreprocessConfig(platformIds[i]);
      }
      return out;
    }
  };

  var publishDefaults = {};

  globalThis.__postwrensync_registry = registry;
  globalThis.__postwren_getPublishDefaults = function (platformId) {
    return Object.prototype.hasOwnProperty.call(publishDefaults, platformId) ? publishDefaults[platformId] : null;
  };
})();
)js";

}  // namespace

std::string_view script() { return kScript; }

// Hashed on the first call and kept for the life of the process; initialisation of a local static
// is thread-safe, so callers may share the reference.
const std::string& sha256() {
  static const std::string digest = base::digest::sha256_hex(kScript);
  return digest;
}

}  // namespace postwren::bridge::adapter_stub
