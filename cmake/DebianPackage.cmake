# The Debian package: `cpack -G DEB` in a Release tree (`make package`) writes
# tarn_VERSION_ARCH.deb. The library dependencies are read from the programs (dpkg-shlibdeps);
# the maintainer scripts give the capture rights to group tarn and take the group away again.
set(TARN_HELPER_INSTALLED /usr/${TARN_INSTALL_HELPERDIR}/tarn-capture)
set(TARN_TOOL_INSTALLED /usr/${CMAKE_INSTALL_BINDIR}/tarn)
foreach(script postinst postrm)
  configure_file(${TARN_PACKAGING}/debian/${script}.in ${TARN_PACKAGE_STAGE}/debian/${script} @ONLY)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TARN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "network intrusion detection workstation")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARN_PACKAGE_MAINTAINER})
# The summary above is the synopsis line; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Captures the frames of one network adapter and tests every packet against
rule sets (addresses, protocol, ports, TTL, sequence fields, content
patterns); each hit is an alert row of the IDS log. The workstation
(tarn32) shows the alerts, a traffic monitor and editors for the rule sets;
the command-line tool (tarn) runs the same detection over capture files or
a live interface and imports Snort rules.
.
Members of the system group tarn may capture: the capture helper and tarn
get the capabilities cap_net_raw and cap_net_admin, readable and runnable
by that group only.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The toolkit's display plugins, setcap for the capture rights, addgroup for the group.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libcap2-bin, adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${TARN_PACKAGE_STAGE}/debian/postinst
                                       ${TARN_PACKAGE_STAGE}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
