# The Windows installer: a WiX package (CPack's WIX generator, WiX Toolset 3) holding the program,
# the command line and the .xls reader, the Qt runtime and libraries beside them, a Start-menu entry
# and the licences of the data shipped with it.
# Included from the top CMakeLists.txt on Windows only; the Debian package has its own recipe.

if(NOT TARGET trevasko)
  message(STATUS "Windows installer: needs the desktop program (TREVASKO_BUILD_APP)")
  return()
endif()

install(TARGETS trevasko trevasko-cli trevasko-xls-reader RUNTIME DESTINATION bin COMPONENT program)

# Qt's own deployment (windeployqt underneath): the Qt libraries, plugins, translations and the
# browser engine's process and resources, next to the programs.
if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
  qt_generate_deploy_app_script(TARGET trevasko OUTPUT_SCRIPT TREVASKO_DEPLOY_SCRIPT NO_UNSUPPORTED_PLATFORM_ERROR)
else()
  qt_generate_deploy_app_script(TARGET trevasko FILENAME_VARIABLE TREVASKO_DEPLOY_SCRIPT NO_UNSUPPORTED_PLATFORM_ERROR)
endif()
install(SCRIPT "${TREVASKO_DEPLOY_SCRIPT}" COMPONENT program)
# The other libraries from vcpkg (SQLCipher, curl, libxml2 and the rest) that the programs load.
install(CODE [[
  file(GET_RUNTIME_DEPENDENCIES
       EXECUTABLES "$<TARGET_FILE:trevasko>" "$<TARGET_FILE:trevasko-cli>" "$<TARGET_FILE:trevasko-xls-reader>"
       RESOLVED_DEPENDENCIES_VAR deps
       PRE_EXCLUDE_REGEXES "api-ms-.*" "ext-ms-.*"
       POST_EXCLUDE_REGEXES ".*[/\\\\][Ww][Ii][Nn][Dd][Oo][Ww][Ss][/\\\\].*"
       DIRECTORIES "$<TARGET_FILE_DIR:trevasko>")
  file(INSTALL ${deps} DESTINATION "${CMAKE_INSTALL_PREFIX}/bin")
]] COMPONENT program)

# The licences: the program's notice and the location catalogue's data licence.
install(FILES
  "${PROJECT_SOURCE_DIR}/data/catalogue/LICENSE-ODbL-1.0.txt"
  "${PROJECT_SOURCE_DIR}/data/catalogue/NOTICE.md"
  DESTINATION licenses COMPONENT program)

set(CPACK_GENERATOR WIX)
set(CPACK_PACKAGE_NAME "Trevasko")
set(CPACK_PACKAGE_VENDOR "Brenhall")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Finds businesses on the map and the contacts on their web sites")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Trevasko")
# Start-menu entry: program file name, then the entry's text.
set(CPACK_PACKAGE_EXECUTABLES "trevasko;Trevasko")
set(CPACK_CREATE_DESKTOP_LINKS "trevasko")
# WiX's licence page shows CPACK_RESOURCE_FILE_LICENSE (.txt or .rtf); the program's own licence
# text is the maker's to add, so the page shows CPack's generic text until then.
# Fixed for the product's lifetime: a new version's package replaces an installed older one.
set(CPACK_WIX_UPGRADE_GUID "6B0E8C4A-3F1D-4C6B-9A47-2E5D81F0B7C3")
set(CPACK_WIX_PROGRAM_MENU_FOLDER "Trevasko")
set(CPACK_WIX_ARCHITECTURE x64)
include(CPack)
