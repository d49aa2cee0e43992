# Read by CPack for each package it makes: the Debian package installs the tool base in
# /opt/arcsave-arcload, the tarball holds it as its one folder.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /opt/arcsave-arcload)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
