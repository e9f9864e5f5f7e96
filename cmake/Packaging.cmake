# Installed layout and the Debian package (CPack DEB).
#
# The program finds its .xls reader in its own folder (QCoreApplication::applicationDirPath), so the
# three executables live together in /usr/libexec/trevasko and /usr/bin holds links to the two that
# users start. applicationDirPath resolves the link, so the reader is found beside the real file.
include(GNUInstallDirs)

set(TREVASKO_APP_ID "io.brenhall.trevasko")
# The day this version was released; the metainfo and the package changelog carry it.
set(TREVASKO_RELEASE_DATE "2026-12-20")
set(TREVASKO_RELEASE_DATE_RFC2822 "Sun, 20 Dec 2026 12:00:00 +0000")
if(TREVASKO_SUPPORT_EMAIL)
  set(maintainer_default "Brenhall <${TREVASKO_SUPPORT_EMAIL}>")
else()
  set(maintainer_default "Brenhall <packages@brenhall.io>")
endif()
set(TREVASKO_MAINTAINER "${maintainer_default}" CACHE STRING "Maintainer of the package (Name <mail>)")

set(TREVASKO_PRIVATE_BINDIR "${CMAKE_INSTALL_LIBEXECDIR}/trevasko")
set(TREVASKO_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/trevasko")
set(pkg_src "${CMAKE_SOURCE_DIR}/packaging")
set(pkg_out "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${pkg_out}")

foreach(exe trevasko trevasko-cli trevasko-xls-reader)
  if(TARGET ${exe})
    install(TARGETS ${exe} RUNTIME DESTINATION "${TREVASKO_PRIVATE_BINDIR}")
  endif()
endforeach()
foreach(exe trevasko trevasko-cli)
  if(TARGET ${exe})
    file(RELATIVE_PATH link_target "/${CMAKE_INSTALL_BINDIR}" "/${TREVASKO_PRIVATE_BINDIR}/${exe}")
    file(CREATE_LINK "${link_target}" "${pkg_out}/${exe}" SYMBOLIC)
    install(FILES "${pkg_out}/${exe}" DESTINATION "${CMAKE_INSTALL_BINDIR}")
  endif()
endforeach()

# Desktop entry, icons and AppStream metainfo.
set(EXEC trevasko)
configure_file("${pkg_src}/trevasko.desktop.in" "${pkg_out}/${TREVASKO_APP_ID}.desktop" @ONLY)
if(TREVASKO_SITE_ROOT)
  set(TREVASKO_METAINFO_URLS
      "  <url type=\"homepage\">${TREVASKO_SITE_ROOT}/</url>\n  <screenshots>\n"
      "    <screenshot type=\"default\">\n"
      "      <caption>Businesses found by a map search, with the contacts mined from their websites</caption>\n"
      "      <caption xml:lang=\"zh-CN\">地图搜索采集的商家及其官网挖掘出的联系方式</caption>\n"
      "      <image>${TREVASKO_SITE_ROOT}/screenshots/trevasko-main.png</image>\n    </screenshot>\n"
      "    <screenshot>\n"
      "      <caption>Keyword tasks for countries, states and cities</caption>\n"
      "      <caption xml:lang=\"zh-CN\">按国家、州和城市设置的关键词任务</caption>\n"
      "      <image>${TREVASKO_SITE_ROOT}/screenshots/trevasko-keywords.png</image>\n    </screenshot>\n"
      "  </screenshots>")
  string(JOIN "" TREVASKO_METAINFO_URLS ${TREVASKO_METAINFO_URLS})
else()
  # Screenshots are named by address; a build without the maker's site has none to name.
  set(TREVASKO_METAINFO_URLS "")
endif()
configure_file("${pkg_src}/trevasko.metainfo.xml.in" "${pkg_out}/${TREVASKO_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${pkg_out}/${TREVASKO_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/applications")
install(FILES "${pkg_out}/${TREVASKO_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/metainfo")
install(FILES "${pkg_src}/trevasko.svg" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps")

# Files made at build time: the 48 px icon, the manual pages and the changelog (gzip -n: no time stamp).
find_program(RSVG_CONVERT rsvg-convert)
find_program(GZIP_PROGRAM gzip REQUIRED)
set(pkg_generated)
if(RSVG_CONVERT)
  add_custom_command(
    OUTPUT "${pkg_out}/48x48/trevasko.png"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${pkg_out}/48x48"
    COMMAND ${RSVG_CONVERT} -w 48 -h 48 -o "${pkg_out}/48x48/trevasko.png" "${pkg_src}/trevasko.svg"
    DEPENDS "${pkg_src}/trevasko.svg"
    VERBATIM)
  list(APPEND pkg_generated "${pkg_out}/48x48/trevasko.png")
  install(FILES "${pkg_out}/48x48/trevasko.png" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/48x48/apps")
else()
  message(STATUS "rsvg-convert not found: the package gets only the scalable icon")
endif()
configure_file("${pkg_src}/changelog.in" "${pkg_out}/changelog" @ONLY)
foreach(page trevasko.1 trevasko-cli.1 changelog)
  if(page STREQUAL "changelog")
    set(page_in "${pkg_out}/changelog")
  else()
    set(page_in "${pkg_src}/${page}")
  endif()
  add_custom_command(
    OUTPUT "${pkg_out}/${page}.gz"
    COMMAND ${GZIP_PROGRAM} -9n -c "${page_in}" > "${pkg_out}/${page}.gz"
    DEPENDS "${page_in}")
  list(APPEND pkg_generated "${pkg_out}/${page}.gz")
endforeach()
add_custom_target(trevasko_package_files ALL DEPENDS ${pkg_generated})
install(FILES "${pkg_out}/trevasko.1.gz" "${pkg_out}/trevasko-cli.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${pkg_out}/changelog.gz" DESTINATION "${TREVASKO_DOCDIR}")

# The copyright file carries the catalogue's licence in full (ODbL asks for it beside the data);
# the catalogue's notice and the icons' copyright file ship beside it.
file(READ "${CMAKE_SOURCE_DIR}/data/catalogue/LICENSE-ODbL-1.0.txt" odbl)
string(STRIP "${odbl}" odbl)
string(REGEX REPLACE "[ \t]+\n" "\n" odbl "${odbl}")
string(REGEX REPLACE "\n\n+" "\n\n" odbl "${odbl}")
string(REPLACE "\n" "\n " odbl "${odbl}")
string(REPLACE "\n \n" "\n .\n" odbl "${odbl}")
set(TREVASKO_ODBL_TEXT " ${odbl}")
configure_file("${pkg_src}/copyright.in" "${pkg_out}/copyright" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/data/catalogue/LICENSE-ODbL-1.0.txt")
install(FILES "${pkg_out}/copyright" DESTINATION "${TREVASKO_DOCDIR}")
install(FILES "${CMAKE_SOURCE_DIR}/data/catalogue/NOTICE.md" DESTINATION "${TREVASKO_DOCDIR}/catalogue")
install(FILES "${CMAKE_SOURCE_DIR}/data/icons/adwaita/COPYRIGHT" DESTINATION "${TREVASKO_DOCDIR}/icons"
        RENAME "adwaita-icon-theme.copyright")

# The package. Everything above goes in, stripped; dpkg-shlibdeps finds the libraries, and the list
# below adds what the program loads without linking it.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "trevasko")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Brenhall")
set(CPACK_PACKAGE_CONTACT "${TREVASKO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lead generation from map searches and business websites")
set(CPACK_PACKAGE_DESCRIPTION
    "Trevasko runs map searches for keyword tasks in an embedded browser, stores\n"
    "every business found once in an encrypted database, then mines the\n"
    "businesses' websites for e-mail addresses, phones, WhatsApp numbers and\n"
    "social links. The package holds the desktop program and trevasko-cli,\n"
    "which does the same work without a window.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SVG icons (Qt's plugin), the browser engine's process, Chinese glyphs and Qt's Chinese texts, and
# the public suffix list that libpsl reads.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6svg6, libqt6webenginecore6-bin, fonts-noto-cjk, qt6-translations-l10n, publicsuffix")
if(TREVASKO_SITE_ROOT)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TREVASKO_SITE_ROOT}/")
endif()
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
include(CPack)
