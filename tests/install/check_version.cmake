# The page's package names the same version as project() in CMakeLists.txt.
#   cmake -DVERSION=<project version> -DWEB=<source>/web -P check_version.cmake
file(READ "${WEB}/package.json" package)
string(JSON web_version GET "${package}" version)
file(READ "${WEB}/package-lock.json" lock)
string(JSON lock_version GET "${lock}" version)
string(JSON lock_root_version GET "${lock}" packages "" version)
foreach(pair "package.json=${web_version}" "package-lock.json=${lock_version}"
        "package-lock.json (packages \"\")=${lock_root_version}")
  string(REGEX MATCH "^(.*)=([^=]*)$" _ "${pair}")
  if(NOT CMAKE_MATCH_2 STREQUAL VERSION)
    message(FATAL_ERROR "web/${CMAKE_MATCH_1} says version ${CMAKE_MATCH_2}, CMakeLists.txt's project() says ${VERSION}")
  endif()
endforeach()
message(STATUS "web/package.json and package-lock.json: ${VERSION}")
