// Placeholder adapter of the official "weixin" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "weixin", version: "26.07.2101", publishes: false };
})();
