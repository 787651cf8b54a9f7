// Placeholder adapter of the official "51cto" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "51cto", version: "26.07.2101", publishes: false };
})();
