// Placeholder adapter of the official "jianshu" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "jianshu", version: "26.07.2101", publishes: false };
})();
