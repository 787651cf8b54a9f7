// Placeholder adapter of the official "csdn" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "csdn", version: "26.07.2101", publishes: false };
})();
