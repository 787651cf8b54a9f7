// Placeholder adapter of the official "eastmoney" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "eastmoney", version: "26.07.2101", publishes: false };
})();
