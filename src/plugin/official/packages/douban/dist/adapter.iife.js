// Placeholder adapter of the official "douban" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "douban", version: "26.07.2101", publishes: false };
})();
