// Placeholder adapter of the official "sspai" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "sspai", version: "26.07.2101", publishes: false };
})();
