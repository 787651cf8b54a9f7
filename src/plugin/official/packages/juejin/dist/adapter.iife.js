// Placeholder adapter of the official "juejin" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "juejin", version: "26.07.2101", publishes: false };
})();
