# Shared by scripts/test, scripts/demo and scripts/package: package checks, the build, steps
# that say what they do and how long they took, and a throwaway
# PostgreSQL cluster on a free loopback port.

ARC_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# What the scripts need, as "PACKAGE=PROBE[,PROBE...]": the Debian package and what shows that
# it is there (a program on PATH, or an absolute path), so that a package that provides the
# same (postgresql-client-15 for postgresql-client, say) counts; an entry without a probe is
# looked up in dpkg's database.
ARC_PACKAGES=(g++=g++ cmake=cmake make=make python3=python3
              libgtest-dev=/usr/include/gtest/gtest.h libbenchmark-dev=/usr/include/benchmark/benchmark.h
              libpq-dev=/usr/include/postgresql/libpq-fe.h libssl-dev=/usr/include/openssl/evp.h
              postgresql-15=/usr/lib/postgresql/15/bin/initdb,/usr/lib/postgresql/15/bin/postgres
              postgresql-client-15=/usr/lib/postgresql/15/bin/pg_dump,/usr/lib/postgresql/15/bin/pg_restore,/usr/lib/postgresql/15/bin/psql,/usr/lib/postgresql/15/bin/createdb,/usr/lib/postgresql/15/bin/dropdb)
# What the tests need besides: chattr for immutable files, runuser for runs as another user,
# setfacl and setfattr for the copies' ACLs and attributes.
ARC_TEST_PACKAGES=(e2fsprogs=chattr util-linux=runuser acl=setfacl attr=setfattr)
# What scripts/package needs besides: dpkg-shlibdeps and file find the libraries the programs
# link, for the Debian package's dependencies.
ARC_PACKAGING_PACKAGES=(dpkg-dev=dpkg-shlibdeps file=file)

arc_say() { printf '%s\n' "$*" >&2; }

# arc_present ENTRY: whether the package of an ARC_PACKAGES entry is there.
arc_present() {
  local package=${1%%=*} probes probe
  if [ "$package" = "$1" ]; then
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'
    return
  fi
  IFS=, read -r -a probes <<<"${1#*=}"
  for probe in "${probes[@]}"; do
    case $probe in
      /*) [ -e "$probe" ] || return 1 ;;
      *) command -v "$probe" >/dev/null || return 1 ;;
    esac
  done
}

# arc_step LABEL LOG COMMAND...: prints LABEL, runs COMMAND with its output appended to LOG, and
# ends the line with the time it took; when it fails, prints the end of LOG and fails.
arc_step() {
  local label=$1 log=$2 start=$SECONDS; shift 2
  printf '%s ... ' "$label" >&2
  if ! "$@" >>"$log" 2>&1; then
    printf 'failed after %d s; the end of %s:\n' "$((SECONDS - start))" "$log" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
  printf '%d s\n' "$((SECONDS - start))" >&2
}

# arc_install_packages LOG: installs the Debian packages of ARC_PACKAGES that are missing (only
# as root; apt's output goes to LOG); otherwise names them and fails.
arc_install_packages() {
  local log=$1 missing=() entry
  for entry in "${ARC_PACKAGES[@]}"; do
    arc_present "$entry" || missing+=("${entry%%=*}")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    arc_say "missing Debian packages: ${missing[*]}"
    arc_say "install them as root: apt-get install ${missing[*]}"
    return 1
  fi
  mkdir -p "$(dirname "$log")" && : >"$log"
  DEBIAN_FRONTEND=noninteractive arc_step "installing ${missing[*]} (apt's output in $log)" "$log" \
    sh -c 'apt-get update && apt-get install -y --no-install-recommends "$@"' apt "${missing[@]}"
}

# arc_configure DIR [cmake options...] and arc_compile DIR: configure and build into DIR; the
# build makes only the targets named in ARC_BUILD_TARGETS (blank-separated) when it is set,
# else everything. arc_build does both.
arc_configure() {
  local dir=$1; shift
  cmake -S "$ARC_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}
arc_compile() { cmake --build "$1" -j "$(nproc)" ${ARC_BUILD_TARGETS:+--target $ARC_BUILD_TARGETS}; }
arc_build() { arc_configure "$@" >/dev/null && arc_compile "$1"; }

# arc_build_steps DIR [cmake options...]: configures and builds DIR, one line each, with the
# output in ARC_BUILD_LOG (default DIR/arc-build.log).
arc_build_steps() {
  local dir=$1 log=${ARC_BUILD_LOG:-$1/arc-build.log}
  mkdir -p "$dir" "$(dirname "$log")" && : >"$log"
  arc_step "configuring $dir" "$log" arc_configure "$@" &&
    arc_step "building $dir" "$log" arc_compile "$dir"
}

arc_pg_bindir() {
  local d
  for d in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    [ -x "$d/initdb" ] && { echo "$d"; return 0; }
  done
  return 1
}

# Runs a command as the cluster's owner: the calling user, or "postgres" when run as root
# (the server refuses to run as root), from "/" because postgres may not enter the caller's
# directory.
arc_pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then (cd / && runuser -u postgres -- "$@"); else "$@"; fi
}

# arc_pg_start: starts a throwaway cluster in a new temporary directory and exports
# ARC_TEST_PG{BIN,HOST,PORT,USER,PASSWORD,DATABASE} for the tests. arc_pg_stop removes it.
# ARC_PG_LISTEN (default 127.0.0.1) and ARC_PG_MORE_SOCKETS (further socket directories,
# comma-separated) widen where the server listens; the server goes on where it cannot.
arc_pg_start() {
  local bin; bin=$(arc_pg_bindir) || { arc_say "PostgreSQL server programs not found"; return 1; }
  ARC_PG_DIR=$(mktemp -d /tmp/arc-pg.XXXXXX)
  chmod 755 "$ARC_PG_DIR"
  [ "$(id -u)" -eq 0 ] && chown postgres "$ARC_PG_DIR"
  export ARC_TEST_PGBIN=$bin ARC_TEST_PGHOST=127.0.0.1 ARC_TEST_PGUSER=arcadmin
  export ARC_TEST_PGPASSWORD="pw-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')" ARC_TEST_PGDATABASE=arctest
  printf '%s\n' "$ARC_TEST_PGPASSWORD" >"$ARC_PG_DIR/pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres "$ARC_PG_DIR/pwfile"
  arc_pg_as_owner "$bin/initdb" -D "$ARC_PG_DIR/data" -U arcadmin --pwfile="$ARC_PG_DIR/pwfile" \
    --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$ARC_PG_DIR/initdb.log" 2>&1 ||
    { cat "$ARC_PG_DIR/initdb.log" >&2; return 1; }
  rm -f "$ARC_PG_DIR/pwfile"
  # Ports below the system's range for outgoing connections (32768 up by default), whose
  # local ports a bind would collide with; a port taken anyway between the look and the start
  # leaves the server on its socket only, so the database is made through TCP, and on failure
  # the server is stopped and another port tried.
  local try port
  for try in 1 2 3 4 5 6 7 8; do
    port=$(( 20000 + (RANDOM % 12000) ))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
    if arc_pg_as_owner "$bin/pg_ctl" -D "$ARC_PG_DIR/data" -l "$ARC_PG_DIR/server.log" -w -t 60 \
         -o "-p $port -c listen_addresses=${ARC_PG_LISTEN:-127.0.0.1} -c unix_socket_directories=$ARC_PG_DIR${ARC_PG_MORE_SOCKETS:+,$ARC_PG_MORE_SOCKETS} -c fsync=off" \
         start >/dev/null; then
      if PGPASSWORD=$ARC_TEST_PGPASSWORD "$bin/createdb" -h 127.0.0.1 -p "$port" -U arcadmin arctest; then
        export ARC_TEST_PGPORT=$port
        return 0
      fi
      arc_pg_as_owner "$bin/pg_ctl" -D "$ARC_PG_DIR/data" -m immediate stop >/dev/null 2>&1 || true
    fi
  done
  arc_say "could not start PostgreSQL; server log:"; cat "$ARC_PG_DIR/server.log" >&2
  return 1
}

arc_pg_stop() {
  [ -n "${ARC_PG_DIR:-}" ] || return 0
  if [ -f "$ARC_PG_DIR/data/postmaster.pid" ]; then
    arc_pg_as_owner "$(arc_pg_bindir)/pg_ctl" -D "$ARC_PG_DIR/data" -m immediate -w stop >/dev/null 2>&1
  fi
  rm -rf "$ARC_PG_DIR"
  ARC_PG_DIR=
}
