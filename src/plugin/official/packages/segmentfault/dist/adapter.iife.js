// Placeholder adapter of the official "segmentfault" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "segmentfault", version: "26.07.2101", publishes: false };
})();
