# The program on the desktop, all under the app id: the icon (drawn once as SVG; its PNG sizes are
# made at build time into the build folder's icons/, where a development build's window finds
# them), the desktop entry and the AppStream metadata, installed per GNUInstallDirs.
set(LF_APP_ID com.lumen.fold)
find_program(LF_RSVG_CONVERT rsvg-convert REQUIRED)
set(LF_ICON_SVG ${CMAKE_SOURCE_DIR}/desktop/${LF_APP_ID}.svg)
set(LF_ICON_ROOT ${CMAKE_BINARY_DIR}/icons/hicolor)
set(LF_ICON_FILES ${LF_ICON_ROOT}/scalable/apps/${LF_APP_ID}.svg)
add_custom_command(OUTPUT ${LF_ICON_ROOT}/scalable/apps/${LF_APP_ID}.svg
  COMMAND ${CMAKE_COMMAND} -E copy ${LF_ICON_SVG} ${LF_ICON_ROOT}/scalable/apps/${LF_APP_ID}.svg
  DEPENDS ${LF_ICON_SVG}
  VERBATIM)
foreach(size 16 24 32 48 64 128 256 512)
  set(png ${LF_ICON_ROOT}/${size}x${size}/apps/${LF_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LF_ICON_ROOT}/${size}x${size}/apps
    COMMAND ${LF_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${LF_ICON_SVG}
    DEPENDS ${LF_ICON_SVG}
    VERBATIM)
  list(APPEND LF_ICON_FILES ${png})
endforeach()
add_custom_target(icons ALL DEPENDS ${LF_ICON_FILES})
install(DIRECTORY ${LF_ICON_ROOT} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The release's date is the configure day (or SOURCE_DATE_EPOCH's, which string(TIMESTAMP) honours).
string(TIMESTAMP LF_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_SOURCE_DIR}/desktop/${LF_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/${LF_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${LF_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The desktop entry's Exec names the installed program, so it is written at install time, when
# `cmake --install --prefix` has settled the prefix.
install(CODE "
  set(LF_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/desktop/${LF_APP_ID}.desktop.in\")
  set(LF_DESKTOP_OUT \"${CMAKE_BINARY_DIR}/install-desktop/${LF_APP_ID}.desktop\")
  set(LF_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(LF_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")")
