// Placeholder adapter of the official "woshipm" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "woshipm", version: "26.07.2101", publishes: false };
})();
