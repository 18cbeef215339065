# The window program: GTK 3 + WebKitGTK 4.1 around the core, with the UI build compiled in.
include(GNUInstallDirs)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
# The project's own Node (scripts/node.sh) where setup installed one, else the system's.
find_program(NPM_EXECUTABLE npm HINTS ${CMAKE_SOURCE_DIR}/.tools/node/bin REQUIRED)
set(LF_WITH_NODE ${CMAKE_SOURCE_DIR}/scripts/with-node)

# 1. The UI build (Vite) into the build folder, or one made before from the same sources: the
# release test's build beside the suite's embeds the suite's instead of making it again.
set(LF_WEB_PREBUILT "" CACHE PATH "A UI build of these sources (a build folder's web-dist) to embed instead of building one")
set(LF_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(LF_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
file(GLOB_RECURSE LF_WEB_SOURCES CONFIGURE_DEPENDS
  ${LF_WEB_DIR}/src/*.ts ${LF_WEB_DIR}/src/*.tsx ${LF_WEB_DIR}/src/*.css ${LF_WEB_DIR}/public/*)
list(FILTER LF_WEB_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")
if(LF_WEB_PREBUILT)
  if(NOT EXISTS ${LF_WEB_PREBUILT}/index.html)
    message(FATAL_ERROR "LF_WEB_PREBUILT names no UI build (no index.html in ${LF_WEB_PREBUILT})")
  endif()
  set(LF_WEB_DIST ${LF_WEB_PREBUILT})
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/web-dist.stamp
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/web-dist.stamp
    DEPENDS ${LF_WEB_PREBUILT}/index.html
    VERBATIM)
else()
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/web-dist.stamp
    # npm records each install in node_modules/.package-lock.json: a newer lock file asks for a new one
    COMMAND sh -c "[ node_modules/.package-lock.json -nt package-lock.json ] || ${LF_WITH_NODE} npm ci --no-audit --no-fund"
    COMMAND ${LF_WITH_NODE} npm run build --silent -- --outDir ${LF_WEB_DIST} --emptyOutDir --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/web-dist.stamp
    WORKING_DIRECTORY ${LF_WEB_DIR}
    DEPENDS ${LF_WEB_SOURCES} ${LF_WEB_DIR}/index.html ${LF_WEB_DIR}/package.json ${LF_WEB_DIR}/package-lock.json
            ${LF_WEB_DIR}/vite.config.ts ${LF_WEB_DIR}/scripts/make-example-photos.sh
    COMMENT "Building the user interface (npm run build)"
    VERBATIM)
endif()

# 2. The build step that compresses it into one table with the script hashes.
add_executable(lf_embed_files src/shell/build/embed_files.cpp)
target_link_libraries(lf_embed_files PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)
set(LF_EMBEDDED_CPP ${CMAKE_BINARY_DIR}/generated/embedded_files.cpp)
add_custom_command(
  OUTPUT ${LF_EMBEDDED_CPP}
  COMMAND lf_embed_files ${LF_WEB_DIST} ${LF_EMBEDDED_CPP}
  DEPENDS lf_embed_files ${CMAKE_BINARY_DIR}/web-dist.stamp
  COMMENT "Embedding the user interface"
  VERBATIM)

# 3. Serving the embedded files (no GTK here, so tests link it directly).
add_library(lumenfold_shell_assets STATIC src/shell/embedded_assets.cpp src/shell/bridge_policy.cpp src/shell/event_queue.cpp
  src/shell/window_place.cpp
  ${LF_EMBEDDED_CPP})
target_link_libraries(lumenfold_shell_assets PUBLIC lumenfold_core PkgConfig::BROTLIDEC)

# 4. The program.
file(GLOB LF_SHELL_SOURCES CONFIGURE_DEPENDS src/shell/*.cpp)
list(FILTER LF_SHELL_SOURCES EXCLUDE REGEX "src/shell/(embedded_assets|bridge_policy|event_queue|window_place)\\.cpp$")
add_executable(lumenfold src/app/main.cpp ${LF_SHELL_SOURCES})
target_link_libraries(lumenfold PRIVATE lumenfold_shell_assets lumenfold_core PkgConfig::GTK3 PkgConfig::WEBKIT)
add_dependencies(lumenfold changelogs)
install(TARGETS lumenfold RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Benchmarks, built on demand (bench/shell/run.sh).
add_executable(stream_bench EXCLUDE_FROM_ALL bench/shell/stream_bench.cpp)
target_link_libraries(stream_bench PRIVATE lumenfold_core)
include(${CMAKE_SOURCE_DIR}/bench/sync/bench.cmake)
