# Builds web/ with npm and compiles its dist folder into the executable as Qt resources.
set(CORVANE_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
set(CORVANE_WEB_STAMP ${CMAKE_CURRENT_BINARY_DIR}/webui.stamp)
set(CORVANE_WEBUI_QRC ${CMAKE_CURRENT_BINARY_DIR}/webui.qrc)
set(CORVANE_WEBUI_RCC ${CMAKE_CURRENT_BINARY_DIR}/webui_rcc.cpp)

file(GLOB_RECURSE CORVANE_WEB_SOURCES CONFIGURE_DEPENDS
  ${CORVANE_WEB_DIR}/app/* ${CORVANE_WEB_DIR}/tasks/* ${CORVANE_WEB_DIR}/assistant/* ${CORVANE_WEB_DIR}/pomodoro/*
  ${CORVANE_WEB_DIR}/calendar/* ${CORVANE_WEB_DIR}/settings/* ${CORVANE_WEB_DIR}/admin/*
  ${CORVANE_WEB_DIR}/components/* ${CORVANE_WEB_DIR}/lib/* ${CORVANE_WEB_DIR}/public/*)
list(APPEND CORVANE_WEB_SOURCES ${CORVANE_WEB_DIR}/index.html ${CORVANE_WEB_DIR}/package.json
  ${CORVANE_WEB_DIR}/vite.config.ts)

option(CORVANE_USE_BUILT_WEB "Embed web/dist as it is, without rebuilding it (UI work in progress)" OFF)

find_program(NPM_EXECUTABLE npm REQUIRED)
if(CORVANE_USE_BUILT_WEB)
  set(CORVANE_WEB_SOURCES ${CORVANE_WEB_DIR}/dist/index.html)
  set(CORVANE_WEB_BUILD_COMMAND ${CMAKE_COMMAND} -E true)
else()
  set(CORVANE_WEB_BUILD_COMMAND
    ${CMAKE_COMMAND} -E env VITE_CORVANE_SERVICE_URL=${CORVANE_SERVICE_URL} ${NPM_EXECUTABLE} run --silent build)
endif()
add_custom_command(
  OUTPUT ${CORVANE_WEB_STAMP}
  COMMAND ${CORVANE_WEB_BUILD_COMMAND}
  COMMAND ${CMAKE_COMMAND} -E touch ${CORVANE_WEB_STAMP}
  WORKING_DIRECTORY ${CORVANE_WEB_DIR}
  DEPENDS ${CORVANE_WEB_SOURCES}
  COMMENT "Building the web UI"
  VERBATIM)

add_custom_command(
  OUTPUT ${CORVANE_WEBUI_QRC}
  COMMAND ${CMAKE_COMMAND} -DDIST=${CORVANE_WEB_DIR}/dist -DOUT=${CORVANE_WEBUI_QRC}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/GenerateWebUiQrc.cmake
  DEPENDS ${CORVANE_WEB_STAMP} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/GenerateWebUiQrc.cmake
  VERBATIM)

add_custom_command(
  OUTPUT ${CORVANE_WEBUI_RCC}
  COMMAND Qt6::rcc --name webui --output ${CORVANE_WEBUI_RCC} ${CORVANE_WEBUI_QRC}
  DEPENDS ${CORVANE_WEBUI_QRC} ${CORVANE_WEB_STAMP}
  VERBATIM)

add_custom_target(corvane_webui DEPENDS ${CORVANE_WEBUI_RCC})
