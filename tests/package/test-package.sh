#!/usr/bin/env bash
# Checks of the Debian package, one step per ctest test:
#   build CPACK BUILD_DIR WORK     package the built tree, unpack it into WORK/root
#   files WORK EXPECTED VERSION    the file list and control fields
#   lintian WORK                   no lintian error (77 = skipped)
#   scripts WORK                   postinst and postrm on a throwaway root
set -euo pipefail
step=$1
shift

fail() { echo "FAIL: $*" >&2; exit 1; }

case $step in
build)
  cpack=$1 build=$2 work=$3
  rm -rf "$work"
  mkdir -p "$work"
  # Packages the existing build; its own staging folder keeps it apart from
  # scripts/package.sh.
  if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" \
       -D CPACK_OUTPUT_FILE_PREFIX="$work/cpack" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack"
  fi
  debs=("$work"/cpack/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
  mv "${debs[0]}" "$work/slatework.deb"
  rm -rf "$work/cpack"
  dpkg-deb -x "$work/slatework.deb" "$work/root"
  dpkg-deb -e "$work/slatework.deb" "$work/control"
  ;;

files)
  work=$1 expected=$2 version=$3
  # mode, owner and path of every entry; sizes and times change every build.
  dpkg-deb -c "$work/slatework.deb" | awk '$6 != "./" { sub(/^\./, "", $6); sub(/\/$/, "", $6); print $1, $2, $6 }' \
    | LC_ALL=C sort -k3,3 >"$work/files.txt"
  diff -u "$expected" "$work/files.txt" || fail "file list differs from $expected"
  [ "$(dpkg-deb -f "$work/slatework.deb" Package)" = slatework ] || fail "package name"
  [ "$(dpkg-deb -f "$work/slatework.deb" Version)" = "$version" ] || fail "version is not $version"
  depends=$(dpkg-deb -f "$work/slatework.deb" Depends)
  # Computed from the program's libraries, plus what postinst calls.
  for dep in adduser libqt6widgets6 libopencv-core406 libudev1 libxtst6 liblo7; do
    [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
  done
  [[ $depends != *ftd2xx* ]] || fail "Depends names FTDI's library: $depends"
  ;;

lintian)
  work=$1
  command -v lintian >/dev/null || { echo "lintian is not installed: skipped"; exit 77; }
  lintian --fail-on error --display-level '>=warning' "$work/slatework.deb" 2>&1 \
    | grep -v 'running with root privileges' || true
  lintian --fail-on error "$work/slatework.deb" >/dev/null 2>&1 || fail "lintian reports an error"
  ;;

scripts)
  work=$1
  root=$work/scripts-root
  stubs=$work/stubs
  log=$work/stubs.log
  rm -rf "$root" "$stubs" "$log" "$work/group-added" "$work/override"
  mkdir -p "$root" "$stubs"
  # The system's group tools, recorded; the group "exists" once added.
  cat >"$stubs/getent" <<STUB
#!/bin/sh
[ "\$1 \$2" = "group slatework" ] && [ -f "$work/group-added" ]
STUB
  cat >"$stubs/addgroup" <<STUB
#!/bin/sh
echo "addgroup \$*" >>"$log"
touch "$work/group-added"
STUB
  cat >"$stubs/chgrp" <<STUB
#!/bin/sh
echo "chgrp \$1 \${2#$root}" >>"$log"
STUB
  cat >"$stubs/dpkg-statoverride" <<STUB
#!/bin/sh
[ -f "$work/override" ]
STUB
  chmod +x "$stubs"/*
  run() { DPKG_ROOT=$root PATH=$stubs:$PATH sh "$work/control/$1" "$2"; }

  sub=$(sed -n 's|^shared="${DPKG_ROOT:-}/var/lib\(.*\)"$|\1|p' "$work/control/postinst")
  [ -n "$sub" ] || fail "postinst names no shared folder"
  shared=$root/var/lib$sub
  top=$root/var/lib/$(echo "${sub#/}" | cut -d/ -f1)

  said=$(run postinst configure)
  # The technician is told what is left: FTDI's library and the group.
  case "$said" in
  *libftd2xx.so*"sudo adduser <user> slatework"*) ;;
  *) fail "postinst does not say what to do next: $said" ;;
  esac
  [ -d "$shared" ] || fail "postinst made no $shared"
  [ "$(stat -c %a "$shared")" = 2775 ] || fail "mode $(stat -c %a "$shared"), not 2775"
  # An upgrade configures again: one group, the same folder.
  run postinst configure
  expected_log="addgroup --system --quiet slatework
chgrp slatework /var/lib$sub
chgrp slatework /var/lib$sub"
  [ "$(cat "$log")" = "$expected_log" ] || fail "group calls: $(cat "$log")"
  # A mode the technician set with dpkg-statoverride is left alone.
  chmod 2770 "$shared"
  touch "$work/override"
  run postinst configure
  [ "$(stat -c %a "$shared")" = 2770 ] || fail "postinst overrode the technician's mode"
  [ "$(cat "$log")" = "$expected_log" ] || fail "postinst changed the group despite an override"
  rm "$work/override"

  # remove keeps the settings; purge takes the program's files and the
  # folders, and nothing a user put there.
  touch "$shared/config.ini" "$shared/param.ini" "$shared/config.ini.lock" "$shared/param.ini.Xy12Ab"
  run postrm remove
  [ -f "$shared/config.ini" ] || fail "remove deleted the settings"
  touch "$shared/notes.txt"
  mkdir -p "$top/Other"
  run postrm purge
  [ "$(ls -A "$shared")" = notes.txt ] || fail "purge left: $(ls -A "$shared")"
  [ -d "$top/Other" ] || fail "purge removed a folder it did not make"
  rm "$shared/notes.txt"
  rmdir "$top/Other"
  run postrm purge
  [ ! -e "$shared" ] && [ ! -e "$top" ] || fail "purge left its empty folders"
  [ -d "$root/var/lib" ] || fail "purge went above its own folders"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
