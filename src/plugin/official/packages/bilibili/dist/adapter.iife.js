// Placeholder adapter of the official "bilibili" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "bilibili", version: "26.07.2101", publishes: false };
})();
