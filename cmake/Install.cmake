# Installation (folders in InstallLayout.cmake): the programs in bin/, the capture helper in
# lib/tarn/, the shipped data of the program directory in share/tarn/, the desktop files, manual
# pages and bash completion; and the Debian package of all that (cpack -G DEB, `make package`).
set(TARN_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(TARN_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/packaging)
set(TARN_PACKAGE_MAINTAINER "Tarn maintainers <maintainers@tarn.example>"
    CACHE STRING "Maintainer of the Debian package")

install(TARGETS tarn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tarn-capture RUNTIME DESTINATION ${TARN_INSTALL_HELPERDIR})

# The program directory's shipped files; each user's copy is laid out from them at start.
foreach(f prtdef32.dll latest.txt bugfaq.txt tarn.chm)
  if(EXISTS ${CMAKE_SOURCE_DIR}/data/${f})
    install(FILES ${CMAKE_SOURCE_DIR}/data/${f} DESTINATION ${TARN_INSTALL_DATADIR})
  endif()
endforeach()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/help DESTINATION ${TARN_INSTALL_DATADIR})
file(WRITE ${TARN_PACKAGE_STAGE}/ruleset.rlf "")
install(FILES ${TARN_PACKAGE_STAGE}/ruleset.rlf DESTINATION ${TARN_INSTALL_DATADIR})
if(EXISTS ${CMAKE_SOURCE_DIR}/data/rules)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/rules DESTINATION ${TARN_INSTALL_DATADIR})
else()
  install(DIRECTORY DESTINATION ${TARN_INSTALL_DATADIR}/rules)
endif()

install(FILES ${TARN_PACKAGING}/tarn.bash-completion DESTINATION
        ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarn)

# Manual pages and the package's changelog, compressed as Debian wants them.
find_program(TARN_GZIP gzip REQUIRED)
set(TARN_CHANGELOG_DATE "Sat, 12 Dec 2026 23:00:00 +0000")
configure_file(${TARN_PACKAGING}/changelog.in ${TARN_PACKAGE_STAGE}/changelog @ONLY)
set(compressed)
foreach(page man/tarn.1 man/tarn32.1 changelog)
  if(page STREQUAL "changelog")
    set(source ${TARN_PACKAGE_STAGE}/changelog)
  else()
    set(source ${TARN_PACKAGING}/${page})
  endif()
  get_filename_component(name ${page} NAME)
  add_custom_command(OUTPUT ${TARN_PACKAGE_STAGE}/${name}.gz
                     COMMAND ${TARN_GZIP} -9nc ${source} > ${TARN_PACKAGE_STAGE}/${name}.gz
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${TARN_PACKAGE_STAGE}/${name}.gz)
endforeach()
add_custom_target(tarn_compressed_docs ALL DEPENDS ${compressed})
install(FILES ${TARN_PACKAGE_STAGE}/tarn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TARN_PACKAGE_STAGE}/changelog.gz ${TARN_PACKAGING}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(TARN_BUILD_UI)
  install(TARGETS tarn32 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${TARN_PACKAGE_STAGE}/tarn32.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${TARN_PACKAGING}/tarn32.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The file type's MIME package, icons and opener entry, and the menu entry's icon. The opener
  # names the program without a folder, so that it holds for any prefix.
  add_executable(tarn-desktop-files ${CMAKE_SOURCE_DIR}/src/app/tools/tarn-desktop-files.cpp)
  target_link_libraries(tarn-desktop-files PRIVATE tarn_ui)
  set_target_properties(tarn-desktop-files PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                      ${TARN_PACKAGE_STAGE})
  set(desktop_share ${TARN_PACKAGE_STAGE}/share)
  add_custom_command(OUTPUT ${desktop_share}/mime/packages/x-tarn-isffile.xml
                     COMMAND ${CMAKE_COMMAND} -E rm -rf ${desktop_share}
                     COMMAND tarn-desktop-files ${desktop_share} tarn32
                     DEPENDS tarn-desktop-files VERBATIM)
  add_custom_target(tarn_desktop_files ALL
                    DEPENDS ${desktop_share}/mime/packages/x-tarn-isffile.xml)
  install(DIRECTORY ${desktop_share}/ DESTINATION ${CMAKE_INSTALL_DATADIR})
endif()

include(${CMAKE_SOURCE_DIR}/cmake/DebianPackage.cmake)
