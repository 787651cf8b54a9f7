// Placeholder adapter of the official "typecho" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "typecho", version: "26.07.2101", publishes: false };
})();
