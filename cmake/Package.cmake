# The Debian package: `cpack -G DEB` in the build folder (after a build) makes
# quorvia-doredididoziv_<version>_<arch>.deb from the install rules.
set(CPACK_PACKAGE_NAME ${QV_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Talvena")
set(CPACK_PACKAGE_CONTACT "Talvena <soporte@talvena.es>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "catálogo de inmuebles de una agencia y su sitio web")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${QV_PACKAGE_NAME})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Lines of at most 80 characters, as Debian's control files want them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Con Quorvia Doredididoziv una agencia inmobiliaria lleva el catálogo de sus\n"
  "inmuebles (campos propios, textos en hasta cuatro idiomas, hasta ocho\n"
  "fotografías por inmueble) y lo publica como su propio sitio web, en una\n"
  "carpeta o por FTP, FTPS o SFTP, enviando solo lo que ha cambiado.")
# The libraries the executables link come from dpkg-shlibdeps; Qt's plugins are
# loaded at run time, so the database drivers and the platform plugins are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, qt6-qpa-plugins")
# The desktop's password store and its opener of files and mail.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, xdg-utils")
include(CPack)
