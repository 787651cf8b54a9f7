// Placeholder adapter of the official "modb" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "modb", version: "26.07.2101", publishes: false };
})();
