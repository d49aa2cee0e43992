# Shared by scripts/test and scripts/demo: package checks, the build, and a throwaway
# PostgreSQL cluster on a free loopback port.

ARC_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ARC_PACKAGES=(g++ cmake make libgtest-dev libbenchmark-dev libpq-dev libssl-dev postgresql postgresql-client
              e2fsprogs util-linux clang libclang-rt-14-dev python3 acl attr)

arc_say() { printf '%s\n' "$*" >&2; }

# Installs the Debian packages that are missing (only as root); otherwise names them and fails.
arc_install_packages() {
  local missing=() p
  for p in "${ARC_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    arc_say "missing Debian packages: ${missing[*]}"
    arc_say "install them as root: apt-get install -y ${missing[*]}"
    return 1
  fi
  arc_say "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# arc_build DIR [cmake options...]: configures and builds into DIR; only the targets named in
# ARC_BUILD_TARGETS (blank-separated) when it is set, else everything.
arc_build() {
  local dir=$1; shift
  cmake -S "$ARC_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null &&
    cmake --build "$dir" -j "$(nproc)" ${ARC_BUILD_TARGETS:+--target $ARC_BUILD_TARGETS}
}

# arc_build_logged DIR COMMAND...: runs a build command with its output in DIR/arc-build.log and
# says how long it took; when it fails, prints the end of the output and fails.
arc_build_logged() {
  local dir=$1 start=$SECONDS; shift
  mkdir -p "$dir"
  if ! "$@" >"$dir/arc-build.log" 2>&1; then
    tail -n 40 "$dir/arc-build.log" >&2
    arc_say "build of $dir failed; the whole output is in $dir/arc-build.log"
    return 1
  fi
  arc_say "built $dir in $((SECONDS - start)) s"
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
  local try port
  for try in 1 2 3 4 5 6 7 8; do
    port=$(( 20000 + (RANDOM % 20000) ))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
    if arc_pg_as_owner "$bin/pg_ctl" -D "$ARC_PG_DIR/data" -l "$ARC_PG_DIR/server.log" -w -t 60 \
         -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$ARC_PG_DIR -c fsync=off" \
         start >/dev/null; then
      export ARC_TEST_PGPORT=$port
      PGPASSWORD=$ARC_TEST_PGPASSWORD "$bin/createdb" -h 127.0.0.1 -p "$port" -U arcadmin arctest || return 1
      return 0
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
