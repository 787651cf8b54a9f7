// Placeholder adapter of the official "zip-download" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "zip-download", version: "26.07.2101", publishes: false };
})();
