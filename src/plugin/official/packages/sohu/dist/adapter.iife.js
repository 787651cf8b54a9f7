// Placeholder adapter of the official "sohu" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "sohu", version: "26.07.2101", publishes: false };
})();
