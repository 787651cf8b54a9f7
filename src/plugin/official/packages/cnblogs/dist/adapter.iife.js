// Placeholder adapter of the official "cnblogs" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "cnblogs", version: "26.07.2101", publishes: false };
})();
