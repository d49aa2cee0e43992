# The Windows cross build, shared by scripts/build-windows and scripts/test: its Debian
# packages, its dependencies built from Debian's sources with the same cross compiler (cached),
# the build itself, and Wine to run what it builds. Source after common.sh.

# postgresql-client-15 names the PostgreSQL version whose source is built.
ARC_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 googletest zip
                      dpkg-dev bison flex perl make cmake postgresql-client-15)
ARC_MINGW_TRIPLET=x86_64-w64-mingw32
ARC_WINDOWS_BUILD=$ARC_ROOT/build-windows
# The built dependencies; ARC_WINDOWS_DEPS points the cache elsewhere (say, to share it).
ARC_WINDOWS_DEPS=$(realpath -m "${ARC_WINDOWS_DEPS:-$ARC_WINDOWS_BUILD/deps}")
ARC_PG_SOURCE_PACKAGE=postgresql-15
# Only the client side is built, which reads no time zone data: --with-system-tzdata spares the
# cross build the host's zic, which Debian keeps in /usr/sbin, off an ordinary user's PATH.
ARC_PG_CONFIGURE=(--host=$ARC_MINGW_TRIPLET --without-readline --without-icu --with-zlib
                  --with-system-tzdata=/usr/share/zoneinfo)
# The parts of the PostgreSQL tree that libpq and the client programs need.
ARC_PG_PARTS=(src/include src/interfaces/libpq src/bin/pg_dump src/bin/psql src/bin/scripts)

# The deb-src form of the machine's enabled "deb" entries: one-line entries (sources.list and
# *.list) and deb822 stanzas (*.sources, printed as stanzas), each with its options kept.
arc_debsrc_list() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]\{1,\}/deb-src /p' "$f"
  done
  return 0
}
arc_debsrc_stanzas() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      { out = ""; deb = 0; off = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^#/) continue
          if ($i ~ /^Types:/) { deb = ($i ~ /[: \t]deb([ \t]|$)/); $i = "Types: deb-src" }
          if (tolower($i) ~ /^enabled:[ \t]*no/) off = 1
          out = out $i "\n"
        }
        if (deb && !off) printf "%s\n", out }' "$f"
  done
}

# arc_apt_source DIR PACKAGE[=VERSION]: fetches and unpacks a Debian source package into DIR.
# apt runs with a state of its own under DIR/apt (the deb-src entries, their lists and cache),
# so the machine's apt configuration is left as it is and no root is needed.
arc_apt_source() {
  local dir=$1 package=$2 apt=$1/apt
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial"
  arc_debsrc_list >"$apt/sources.list"
  arc_debsrc_stanzas >"$apt/parts/arc-deb-src.sources"
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
                 -o "APT::Sandbox::User=$(id -un)")
  apt-get "${options[@]}" -qq update &&
    (cd "$dir" && apt-get "${options[@]}" -qq source "$package" >/dev/null)
}

# arc_windows_pgsql: libpq and the client programs for Windows in $ARC_WINDOWS_DEPS/pgsql,
# from the source of the PostgreSQL 15 that the machine runs. A stamp naming the source and the
# configuration makes a second run a no-op.
arc_windows_pgsql() {
  local prefix=$ARC_WINDOWS_DEPS/pgsql version package=$ARC_PG_SOURCE_PACKAGE
  version=$(dpkg-query -W -f='${Version}' postgresql-client-15 2>/dev/null) && package+="=$version"
  local stamp="$package ${ARC_PG_CONFIGURE[*]}"
  [ "$(cat "$prefix/.arc-stamp" 2>/dev/null)" = "$stamp" ] && return 0
  arc_say "building libpq and the PostgreSQL client programs for Windows ($package) into $prefix"
  local work=$ARC_WINDOWS_DEPS/pgsql-src
  rm -rf "$work" "$prefix" && mkdir -p "$work" &&
    arc_apt_source "$work" "$package" || { arc_say "could not fetch the source of $package"; return 1; }
  local src; src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'postgresql-*') &&
  (
    cd "$src" &&
    ./configure "${ARC_PG_CONFIGURE[@]}" CC=$ARC_MINGW_TRIPLET-gcc-posix --prefix="$prefix" &&
    for part in "${ARC_PG_PARTS[@]}"; do make -C "$part" -j 2 install || exit 1; done
  ) >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; arc_say "the build failed: $work/build.log"; return 1; }
  arc_copy_dlls "$prefix/bin" "$prefix"/bin/*.exe &&
    printf '%s\n' "$stamp" >"$prefix/.arc-stamp" && rm -rf "$work"
}

# arc_windows_googletest: GoogleTest and GoogleMock for Windows in $ARC_WINDOWS_DEPS/googletest,
# from the sources that Debian's googletest package ships, cached like the PostgreSQL build.
arc_windows_googletest() {
  local prefix=$ARC_WINDOWS_DEPS/googletest work=$ARC_WINDOWS_DEPS/googletest-build stamp
  stamp="googletest $(dpkg-query -W -f='${Version}' googletest)"
  [ "$(cat "$prefix/.arc-stamp" 2>/dev/null)" = "$stamp" ] && return 0
  arc_say "building GoogleTest for Windows into $prefix"
  rm -rf "$work" "$prefix"
  {
    cmake -S /usr/src/googletest -B "$work" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$ARC_ROOT/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" &&
      cmake --build "$work" -j 2 && cmake --install "$work"
  } >"$ARC_WINDOWS_DEPS/googletest-build.log" 2>&1 ||
    { tail -n 40 "$ARC_WINDOWS_DEPS/googletest-build.log" >&2; arc_say "the GoogleTest build failed"; return 1; }
  printf '%s\n' "$stamp" >"$prefix/.arc-stamp" && rm -rf "$work" "$ARC_WINDOWS_DEPS/googletest-build.log"
}

# arc_copy_dlls DIR FILE...: copies into DIR every DLL that the Windows programs and libraries
# FILE... load, and the DLLs that those load, taken from the built dependencies' and the
# compiler's directories; DLLs of the system (not found there) are left to Windows. Windows
# matches DLL names without regard to case, and so does this.
arc_copy_dlls() {
  local dir=$1 name found; shift
  local todo=("$@")
  # Where the DLLs of the compiler and of MinGW's libraries (zlib, threads) lie; the pattern is
  # expanded here, after the compiler's package has been installed.
  local mingw_dirs=("/usr/$ARC_MINGW_TRIPLET/lib" /usr/lib/gcc/$ARC_MINGW_TRIPLET/*-posix)
  while [ ${#todo[@]} -gt 0 ]; do
    for name in $($ARC_MINGW_TRIPLET-objdump -p "${todo[0]}" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
      [ -n "$(find "$dir" -maxdepth 1 -iname "$name")" ] && continue
      found=$(find "$ARC_WINDOWS_DEPS/pgsql/bin" "${mingw_dirs[@]}" -maxdepth 1 -iname "$name" | head -n 1)
      [ -n "$found" ] || continue
      cp "$found" "$dir/" && todo+=("$dir/${found##*/}") || return 1
    done
    todo=("${todo[@]:1}")
  done
}

# arc_windows_build: builds the dependencies when they are not cached, then configures and
# builds the project for Windows in $ARC_WINDOWS_BUILD against them, without benchmarks.
arc_windows_build() {
  mkdir -p "$ARC_WINDOWS_DEPS" && arc_windows_pgsql && arc_windows_googletest &&
  arc_build "$ARC_WINDOWS_BUILD" -DCMAKE_TOOLCHAIN_FILE="$ARC_ROOT/cmake/mingw-w64.cmake" \
    -DCMAKE_PREFIX_PATH="$ARC_WINDOWS_DEPS/pgsql;$ARC_WINDOWS_DEPS/googletest" -DARC_BENCH=OFF
}

# arc_windows_package ZIP: packs an installation of the built programs into ZIP, in one folder
# "arcsave-arcload": the tool base (the programs and the trace decoder with their DLLs, the
# Windows batch files, the SQL files, the clean lists, conv/log/) and pgsql/bin/ with the
# PostgreSQL client programs and their DLLs, the folder that position 13 names.
arc_windows_package() {
  local zip=$1 stage=$ARC_WINDOWS_BUILD/package
  local base=$stage/arcsave-arcload tool
  rm -rf "$stage" "$zip" && mkdir -p "$base/pgsql/bin" || return 1
  # install/ holds the POSIX installation; its Windows batch files replace the shell scripts.
  (cd "$ARC_ROOT/install" && tar -cf - --exclude=./windows \
     --exclude=./arcpgdump.bat --exclude=./arcpgrestore.bat .) | tar -xf - -C "$base" || return 1
  [ -d "$ARC_ROOT/install/windows" ] && { cp -r "$ARC_ROOT/install/windows/." "$base/" || return 1; }
  cp "$ARC_WINDOWS_BUILD/arcsave.exe" "$ARC_WINDOWS_BUILD/arcload.exe" "$ARC_WINDOWS_BUILD/arctrace.exe" "$base/" &&
    for tool in pg_dump pg_restore createdb dropdb psql; do
      cp "$ARC_WINDOWS_DEPS/pgsql/bin/$tool.exe" "$base/pgsql/bin/" || return 1
    done &&
    $ARC_MINGW_TRIPLET-strip "$base"/*.exe &&
    arc_copy_dlls "$base" "$base"/*.exe &&
    arc_copy_dlls "$base/pgsql/bin" "$base"/pgsql/bin/*.exe &&
    (cd "$stage" && zip -q -r -X "$zip" arcsave-arcload)
}
