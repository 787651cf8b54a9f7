// Placeholder adapter of the official "weibo" platform plugin: it only identifies itself.
(function () {
  "use strict";
  return { pluginId: "weibo", version: "26.07.2101", publishes: false };
})();
