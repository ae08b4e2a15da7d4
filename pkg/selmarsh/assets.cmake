# The asset store's files and the rule that compiles them into assets_data.cpp (included by
# CMakeLists.txt, so the generated source belongs to this directory's targets).
#
# Our own files come from web/; Bootstrap, jQuery and the Lato WOFF2 files from node_modules/
# (package.json and package-lock.json pin them; scripts/bootstrap runs `npm ci`); the Lato
# TrueType files from Debian's fonts-lato.
set(KORVANE_LATO_TTF_DIR /usr/share/fonts/truetype/lato CACHE PATH
    "Directory of Lato-Regular.ttf, Lato-Bold.ttf and Lato-Light.ttf (Debian's fonts-lato)")

set(web ${PROJECT_SOURCE_DIR}/web)
set(npm ${PROJECT_SOURCE_DIR}/node_modules)
set(bootstrap ${npm}/bootstrap/dist)
set(lato ${npm}/@fontsource/lato/files)

# Asset name, then the file it is made from.
set(korvane_assets
  404.html                                ${web}/404.html
  api.html                                ${web}/api.html
  index.html                              ${web}/index.html
  favicon.ico                             ${web}/favicon.ico
  css/bootstrap.min.css                   ${bootstrap}/css/bootstrap.min.css
  css/selmarsh.css                        ${web}/css/selmarsh.css
  css/style.css                           ${web}/css/style.css
  fonts/glyphicons-halflings-regular.eot  ${bootstrap}/fonts/glyphicons-halflings-regular.eot
  fonts/glyphicons-halflings-regular.svg  ${bootstrap}/fonts/glyphicons-halflings-regular.svg
  fonts/glyphicons-halflings-regular.ttf  ${bootstrap}/fonts/glyphicons-halflings-regular.ttf
  fonts/glyphicons-halflings-regular.woff ${bootstrap}/fonts/glyphicons-halflings-regular.woff
  fonts/glyphicons-halflings-regular.woff2 ${bootstrap}/fonts/glyphicons-halflings-regular.woff2
  fonts/lato.css                          ${web}/fonts/lato.css
  fonts/lato-bold-700.woff2               ${lato}/lato-latin-700-normal.woff2
  fonts/lato-bold-700-ext.woff2           ${lato}/lato-latin-ext-700-normal.woff2
  fonts/lato-bold-700-ext.ttf             ${KORVANE_LATO_TTF_DIR}/Lato-Bold.ttf
  fonts/lato-light-300.woff2              ${lato}/lato-latin-300-normal.woff2
  fonts/lato-light-300-ext.woff2          ${lato}/lato-latin-ext-300-normal.woff2
  fonts/lato-light-300-ext.ttf            ${KORVANE_LATO_TTF_DIR}/Lato-Light.ttf
  fonts/lato-regular-400.woff2            ${lato}/lato-latin-400-normal.woff2
  fonts/lato-regular-400-ext.woff2        ${lato}/lato-latin-ext-400-normal.woff2
  fonts/lato-regular-400-ext.ttf          ${KORVANE_LATO_TTF_DIR}/Lato-Regular.ttf
  images/header-highlight.png             ${web}/images/header-highlight.png
  images/korvane-logo-large.png           ${web}/images/korvane-logo-large.png
  images/korvane-logo.png                 ${web}/images/korvane-logo.png
  js/bootstrap.min.js                     ${bootstrap}/js/bootstrap.min.js
  js/jquery.min.js                        ${npm}/jquery/dist/jquery.min.js
)

set(assetgen_args)
set(asset_files)
while(korvane_assets)
  list(POP_FRONT korvane_assets name path)
  if(NOT EXISTS ${path})
    if(path MATCHES "^${npm}/")
      message(FATAL_ERROR "${path} is missing: run scripts/bootstrap (it installs the npm packages with npm ci)")
    endif()
    message(FATAL_ERROR "${path} (asset ${name}) is missing; the Lato TrueType files come from Debian's fonts-lato")
  endif()
  list(APPEND assetgen_args ${name}=${path})
  list(APPEND asset_files ${path})
endwhile()

set(KORVANE_ASSETS_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/assets_data.cpp)
add_custom_command(
  OUTPUT ${KORVANE_ASSETS_SOURCE}
  COMMAND korvane_assetgen ${KORVANE_ASSETS_SOURCE}
          -D @KORVANE_SUPPORT_EMAIL@=${KORVANE_SUPPORT_EMAIL}
          ${assetgen_args}
  DEPENDS korvane_assetgen ${asset_files}
  COMMENT "Compressing the web files into the asset store"
  VERBATIM)

# The generated source must not depend on when or where it is made: a second run, into another
# file, must give the same bytes.
list(JOIN assetgen_args "\" \"" quoted_args)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/assetgen_again.cmake CONTENT "
execute_process(COMMAND \"$<TARGET_FILE:korvane_assetgen>\" \"${KORVANE_ASSETS_SOURCE}.again\"
  -D \"@KORVANE_SUPPORT_EMAIL@=${KORVANE_SUPPORT_EMAIL}\" \"${quoted_args}\" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR \"assetgen failed: \${rc}\")
endif()
execute_process(COMMAND \${CMAKE_COMMAND} -E compare_files \"${KORVANE_ASSETS_SOURCE}\" \"${KORVANE_ASSETS_SOURCE}.again\" RESULT_VARIABLE rc)
file(REMOVE \"${KORVANE_ASSETS_SOURCE}.again\")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR \"a second run of assetgen gave another source\")
endif()
")
add_test(NAME AssetStore.GeneratedSourceIsTheSameOnASecondRun
         COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_BINARY_DIR}/assetgen_again.cmake)
