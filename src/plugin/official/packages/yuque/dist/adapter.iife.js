// Placeholder adapter of the official "yuque" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "yuque", version: "26.07.2101", publishes: false };
})();
