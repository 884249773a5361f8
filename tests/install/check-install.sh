#!/bin/bash
# check-install.sh BUILD_DIR APP_ID [install|package]
# install: installs BUILD_DIR into a fresh temporary prefix and checks what a desktop and a player get.
# package: builds the Debian package with cpack and checks its control fields and contents.
set -u
build=$1
id=$2
mode=${3:-install}
work=$(mktemp -d "${TMPDIR:-/tmp}/plonko-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need() { [ -e "$1" ] || fail "missing $1"; }

check_install() {
  prefix=$work/prefix
  cmake --install "$build" --component game --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; return; }

  # The layout: program, asset tree, menu entry, metainfo, icons at every size.
  [ -x "$prefix/bin/plonko" ] || fail "bin/plonko is not an installed program"
  for f in jsonconfig/level.json jsonconfig/translate.json cubes.plist game/app_icon.png fonts/changcheng.ttf src/main.lua; do
    need "$prefix/share/plonko/$f"
  done
  need "$prefix/share/applications/$id.desktop"
  need "$prefix/share/metainfo/$id.metainfo.xml"
  for n in 16 22 24 32 48 64 128 256 512; do
    icon=$prefix/share/icons/hicolor/${n}x${n}/apps/$id.png
    need "$icon"
    # The PNG header says the size: a 48x48 folder must hold a 48x48 picture.
    if [ -e "$icon" ]; then
      size=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
      [ "$size" = "${n}x${n}" ] || fail "$icon is $size, not ${n}x${n}"
    fi
  done
  grep -q '@' "$prefix/share/metainfo/$id.metainfo.xml" && fail "metainfo has an unfilled @VARIABLE@"

  # What the desktop's own tools say.
  desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
  grep -q "^Icon=$id$" "$prefix/share/applications/$id.desktop" || fail "the desktop entry does not name the icon $id"
  appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$id.metainfo.xml" >"$work/as.log" 2>&1 \
    || { cat "$work/as.log"; fail "appstreamcli validate"; }

  # The installed program: its version, then a short headless game on the installed assets.
  "$prefix/bin/plonko" --version >"$work/version" 2>&1 || fail "--version exited $?"
  grep -Eq '^plonko [0-9]+\.[0-9]+\.[0-9]+ \(build [0-9a-z-]+\)$' "$work/version" || fail "--version printed: $(cat "$work/version")"
  "$prefix/bin/plonko" --headless --frames 60 --data-dir "$work/data" >"$work/run.log" 2>&1 \
    || { tail -20 "$work/run.log"; fail "installed plonko --headless --frames 60 exited non-zero"; }

  # The installed tree is the one used, wherever the prefix is moved: moved and with its level table
  # gone, the program must name the moved tree as damaged, not fall back to the build's assets.
  mv "$prefix" "$work/moved"
  "$work/moved/bin/plonko" --headless --frames 10 --data-dir "$work/data2" >"$work/moved.log" 2>&1 \
    || fail "a moved prefix does not start"
  rm "$work/moved/share/plonko/jsonconfig/level.json"
  if "$work/moved/bin/plonko" --headless --frames 10 --data-dir "$work/data3" >"$work/damaged.log" 2>&1; then
    fail "a damaged installed tree was not noticed (did the program use another tree?)"
  fi
  grep -q "$work/moved/share/plonko" "$work/damaged.log" || { cat "$work/damaged.log"; fail "the message does not name the installed tree"; }
}

check_package() {
  (cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { tail -20 "$work/cpack.log"; fail "cpack -G DEB"; return; }
  deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -1)
  if [ -n "$deb" ]; then
    [ "$(dpkg-deb -f "$deb" Package)" = plonko ] || fail "package name"
    [ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "section"
    deps=$(dpkg-deb -f "$deb" Depends)
    dpkg-deb -f "$deb" Version | grep -Eq "^[0-9]+\.[0-9]+\.[0-9]+$" || fail "version: $(dpkg-deb -f "$deb" Version)"
    for lib in libgl1 libsdl2 libbox2d libluajit libsqlite3 libc6; do
      echo "$deps" | grep -q "$lib" || fail "Depends lacks $lib: $deps"
    done
    dpkg-deb -c "$deb" >"$work/contents"
    for f in usr/bin/plonko usr/share/plonko/jsonconfig/level.json usr/share/applications/$id.desktop \
             usr/share/metainfo/$id.metainfo.xml usr/share/icons/hicolor/256x256/apps/$id.png; do
      grep -q " \./$f\$" "$work/contents" || fail "the package has no /$f"
    done
    grep -q "plonko-server" "$work/contents" && fail "the game's package carries the server"
  else
    fail "cpack made no .deb"
  fi
}

case $mode in
  install) check_install ;;
  package) check_package ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
[ $failures -eq 0 ] && echo "install checks passed"
exit $((failures > 0))
