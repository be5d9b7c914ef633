# Where an installation puts things, relative to the prefix. An installed executable finds its
# data and the capture helper relative to its own folder (src/base/ProgramDir.cpp).
include(GNUInstallDirs)

set(TARN_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/tarn)
set(TARN_INSTALL_HELPERDIR lib/tarn)

file(RELATIVE_PATH TARN_DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${TARN_INSTALL_DATADIR})
file(RELATIVE_PATH TARN_HELPER_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${TARN_INSTALL_HELPERDIR})

