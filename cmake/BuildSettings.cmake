# Values fixed when the program is built. They land in one generated header,
# postwren/build_settings.hpp. Hosts the program talks to default to names under
# postwren.example; components take them as constructor arguments so tests can hand
# in loopback addresses instead.

set(POSTWREN_PRODUCT_NAME "PostWren" CACHE STRING "Display name of the product")
set(POSTWREN_IDENTIFIER "example.postwren.postwren" CACHE STRING "Reverse-domain application identifier")
set(POSTWREN_DOWNLOAD_HOST "https://download.postwren.example" CACHE STRING "Download host of the maker")
set(POSTWREN_EXTENSION_MANIFEST_URL "${POSTWREN_DOWNLOAD_HOST}/postwren-extension-latest.json" CACHE STRING
    "Release manifest of the browser extension on the download host")
set(POSTWREN_UPDATE_ENDPOINT "" CACHE STRING "Update manifest address; empty switches the updater off")
set(POSTWREN_UPDATE_PUBKEY "" CACHE STRING "Update signing public key")
set(POSTWREN_WEBSITE_URL "https://postwren.example" CACHE STRING "Product website")
set(POSTWREN_AI_ENDPOINT "https://ai.postwren.example/v1" CACHE STRING "Default AI endpoint")
set(POSTWREN_GITHUB_API_BASE "https://api.github.com" CACHE STRING "GitHub REST API base")
set(POSTWREN_GITHUB_WEB_HOST "https://github.com" CACHE STRING "GitHub web host")
set(POSTWREN_REGISTRY_BASE "https://registry.npmjs.org" CACHE STRING "Package registry base")
set(POSTWREN_ANALYTICS_SERVER "https://analytics.postwren.example" CACHE STRING "Analytics server")
set(POSTWREN_ANALYTICS_APP_KEY "" CACHE STRING "Analytics application key; empty switches analytics off")
set(POSTWREN_FALLBACK_KEY_SEED "postwren-fallback-key" CACHE STRING "Seed of the fallback secret key (21 characters)")
set(POSTWREN_FALLBACK_KEY_SALT "wrensalt" CACHE STRING "Salt of the fallback secret key (8 letters)")
option(POSTWREN_DEV_SERVER "Load the front end from the development server instead of the asset table" OFF)
if(POSTWREN_DEV_SERVER)
  set(POSTWREN_DEV_SERVER_CXX true)
else()
  set(POSTWREN_DEV_SERVER_CXX false)
endif()
set(POSTWREN_DEFAULT_PAIRING_TOKEN "qmvzlrek-bolt-pairing-kxw" CACHE STRING "Default bridge pairing token")

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/postwren/build_settings.hpp @ONLY)
