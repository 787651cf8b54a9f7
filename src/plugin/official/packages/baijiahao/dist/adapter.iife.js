// Placeholder adapter of the official "baijiahao" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "baijiahao", version: "26.07.2101", publishes: false };
})();
