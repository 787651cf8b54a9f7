// Placeholder adapter of the official "imooc" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "imooc", version: "26.07.2101", publishes: false };
})();
