// Placeholder adapter of the official "zhihu" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "zhihu", version: "26.07.2101", publishes: false };
})();
