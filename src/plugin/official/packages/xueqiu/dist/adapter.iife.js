// Placeholder adapter of the official "xueqiu" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "xueqiu", version: "26.07.2101", publishes: false };
})();
