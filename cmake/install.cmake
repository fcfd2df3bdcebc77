# cmake --install: the module, the public headers, and a package that a host finds with
# find_package(QXMediaDetect), whose target QXMediaDetect::qxmediadetect carries both.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/QXMediaDetect)

target_include_directories(qx_headers INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(DIRECTORY include/qx TYPE INCLUDE)
install(TARGETS qxmediadetect qx_headers EXPORT QXMediaDetectTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT QXMediaDetectTargets NAMESPACE QXMediaDetect:: DESTINATION ${package_folder})

configure_package_config_file(cmake/QXMediaDetectConfig.cmake.in QXMediaDetectConfig.cmake
  INSTALL_DESTINATION ${package_folder})
write_basic_package_version_file(QXMediaDetectConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QXMediaDetectConfig.cmake
  ${PROJECT_BINARY_DIR}/QXMediaDetectConfigVersion.cmake DESTINATION ${package_folder})
