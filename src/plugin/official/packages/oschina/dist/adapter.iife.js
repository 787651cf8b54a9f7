// Placeholder adapter of the official "oschina" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "oschina", version: "26.07.2101", publishes: false };
})();
