#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the program needs.
# Idempotent: packages already present are left alone; the archive index is refreshed once.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
  libsecret-1-dev libsqlite3-dev libturbojpeg0-dev libcurl4-openssl-dev libsodium-dev
  # backups: .tar.zst archives written and read with libarchive (zstd, tar and zip built in)
  libarchive-dev
  # program at run time
  qt6-qpa-plugins fonts-dejavu-core
  # screenshots of the windows under a virtual X server
  xvfb xauth
  # tests: secret service, database server, sanitizer runtime
  dbus gnome-keyring libsecret-tools postgresql sqlite3
  # tests: loopback FTP/FTPS and SFTP servers, test certificates
  python3-pyftpdlib python3-openssl openssl openssh-server
  # tests: the generated site in a real browser
  chromium
  # tests: the sitemap checked against its schema
  libxml2-utils
  # benchmarks: the reference tools the photo pipeline and the upload are measured against
  libvips-tools lftp
  # fuzzing the template reader: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # tests: the manual's bookmarks and pages read by another PDF reader
  poppler-utils
  # formatting check of the sources
  clang-format
  # spelling check of the interface texts against the Spanish dictionary
  hunspell hunspell-es
  # the installable package: manual pages, its checks and the Debian package tools
  help2man desktop-file-utils appstream lintian dpkg-dev
)
# benchmarks: Lighthouse (an npm package, bench/lighthouse) runs on Debian's Node.js; a
# Node.js from elsewhere that brings its own npm is left alone
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
