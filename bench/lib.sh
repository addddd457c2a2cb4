# Shared by bench/run and scripts/soak (sourced, not run): the bench build,
# its starter installation and the server's start and stop. Loopback only.
#
# Everything lives in build-bench/ (or $ZYN_BENCH_DIR): the build, the
# installation zyn/ that scripts/run prepares, the access key zyn.key (0600)
# and the bench tables in the installation's database.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_dir=${ZYN_BENCH_DIR:-$here/build-bench}
install_dir=$bench_dir/zyn
key_file=$bench_dir/zyn.key
server_pid=""

# Ports of the bench installation, away from scripts/run's 2211/8080. The
# TCP port is the installation's [SERVER] PORT; the product's HTTP port is
# fixed, and only a harness moves it, through ZYN_HARNESS_HTTP_PORT
# (docs/protocol.md).
bench_tcp_port=${ZYN_BENCH_TCP_PORT:-22110}
bench_http_port=${ZYN_BENCH_HTTP_PORT:-18080}

log() { printf '%s %s\n' "$(date -u +%H:%M:%S)" "$*" >&2; }

# isql-fb on the statements of standard input, which it reads from a file
# (0600): what isql reads from its own standard input passes its line
# editor, which drops every byte that is not ASCII unless the shell has a
# UTF-8 locale, -ch UTF8 or not.
isql_file() {  # isql-fb arguments...
  local input status=0
  input=$(mktemp --suffix=.sql)
  cat > "$input"
  isql-fb "$@" -i "$input" || status=$?
  rm -f "$input"
  return "$status"
}

bench_build() {
  if [ ! -f "$bench_dir/build.ninja" ]; then
    cmake -S "$here" -B "$bench_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZYN_BUILD_TESTS=OFF -DZYN_BUILD_BENCH=ON >/dev/null
  fi
  cmake --build "$bench_dir" --target ServidorZYN64 zyn_bench_load zyn_bench_micro >/dev/null
}

# The starter installation of scripts/run (its preparation, then the
# program's --version instead of serving), the bench ports and the bench
# tables. The access key is shown once by scripts/run; it is kept in
# zyn.key, and an installation without that file is made again.
bench_prepare() {
  if [ ! -s "$key_file" ]; then rm -rf "$install_dir"; fi
  local out
  out=$(ZYN_BUILD_DIR=$bench_dir ZYN_INSTALL_DIR=$install_dir "$here/scripts/run" --version)
  if [ ! -s "$key_file" ]; then
    local key
    key=$(awk '/^Chave de acesso/ { getline; gsub(/^ +/, ""); print; exit }' <<<"$out")
    [ -n "$key" ] || { echo "bench: scripts/run showed no access key" >&2; return 1; }
    (umask 077; printf '%s\n' "$key" > "$key_file")
  fi
  local ini=$install_dir/servidor/ServidorZYN.ini
  sed -i -e "s/^PORT=.*\r\$/PORT=$bench_tcp_port\r/" -e "/^HTTP_PORT=/d" \
    -e "s/^LISTEN_ADDRESS=.*\r\$/LISTEN_ADDRESS=127.0.0.1\r/" "$ini"
  export FIREBIRD=$install_dir/firebird
  # The server's rule for the lock folder: isql must lock the file beside it.
  export FIREBIRD_LOCK=${FIREBIRD_LOCK:-$FIREBIRD/lock}
  database=$install_dir/dados/ZYN.FDB
  # A run that ended in the server mode's middle left its settings behind.
  bench_use_embedded
  local have
  have=$(isql_file -q -ch UTF8 "$database" <<<"set list on; select count(*) as N from rdb\$relations where rdb\$relation_name = 'BENCH_ROWS';" |
    awk '$1 == "N" { print $2 }')
  if [ "$have" != "1" ]; then
    log "bench: adding the bench tables (100,000 rows)"
    isql_file -q -bail -ch UTF8 "$database" <<'SQL'
CREATE TABLE BENCH_ROWS (BDID INTEGER NOT NULL PRIMARY KEY, BDNOME VARCHAR(60), BDVALOR NUMERIC(15,2), BDDATA DATE);
CREATE TABLE BENCH_APPLY (BDID INTEGER NOT NULL PRIMARY KEY, BDNOME VARCHAR(60), BDVALOR NUMERIC(15,2), BDDATA DATE);
CREATE TABLE BENCH_CHAVES (BDPAI INTEGER NOT NULL, BDCHAVE INTEGER NOT NULL, PRIMARY KEY (BDPAI, BDCHAVE));
CREATE SEQUENCE BENCH_GEN;
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS
  DECLARE I INTEGER = 1;
BEGIN
  WHILE (I <= 100000) DO
  BEGIN
    INSERT INTO BENCH_ROWS VALUES (:I, 'Registro de teste número ' || :I, MOD(:I, 100000) + 0.25, DATEADD(MOD(:I, 3650) DAY TO DATE '2016-01-01'));
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
SQL
  fi
}

# How isql and the references reach the database: the installation's file
# through the embedded engine, or (bench_use_firebird_server) a file of a
# private Firebird server on loopback, as SYSDBA with the password of
# bench_db_password_file (0600; never on a command line).
bench_db=""
bench_db_password_file=""
bench_isql() {
  if [ -n "$bench_db_password_file" ]; then
    isql_file -q -ch UTF8 -user SYSDBA -fetch_password "$bench_db_password_file" "$bench_db" "$@"
  else
    isql_file -q -ch UTF8 "$bench_db" "$@"
  fi
}
# The same for zyn_bench_load's references: bench_db_args holds the options.
bench_db_args=()
bench_set_db_args() {
  bench_db_args=(--db "$bench_db")
  [ -z "$bench_db_password_file" ] || bench_db_args+=(--password-file "$bench_db_password_file")
}

# One figure of the database: the first column of the first row.
bench_sql_value() {
  bench_isql <<<"set list on; $1" | awk 'NF >= 2 { print $2; exit }'
}

# The installation's settings as scripts/run writes them: [SERVER] DATABASE
# is the file, opened by the embedded engine, and the secrets file holds no
# engine password.
bench_use_embedded() {
  local base=$install_dir/servidor
  sed -i -e "/^FIREBIRD_MODE=/d" -e "/^FIREBIRD_PORT=/d" \
    -e "s|^DATABASE=.*\r\$|DATABASE=$install_dir/dados/ZYN.FDB\r|" "$base/ServidorZYN.ini"
  sed -i -e "/^FIREBIRD_SYSDBA_PASSWORD=/d" "$base/ServidorZYN.secrets"
  bench_db=$install_dir/dados/ZYN.FDB
  bench_db_password_file=""
  bench_set_db_args
}

# [SERVER] DATABASE on the Firebird server of bench_start_firebird, as a
# second machine would have it: FIREBIRD_MODE=SERVER and its port, the
# database file given ($1), the engine password in the secrets file.
bench_use_firebird_server() {
  local file=$1 base=$install_dir/servidor
  bench_use_embedded
  sed -i -e "s|^DATABASE=.*\r\$|DATABASE=$file\r|" \
    -e "s|^\[SERVER\]\r\$|[SERVER]\r\nFIREBIRD_MODE=SERVER\r\nFIREBIRD_PORT=$fb_port\r|" "$base/ServidorZYN.ini"
  (umask 077; printf 'FIREBIRD_SYSDBA_PASSWORD=%s\n' "$(cat "$fb_password_file")" >>"$base/ServidorZYN.secrets")
  bench_db="127.0.0.1/$fb_port:$file"
  bench_db_password_file=$fb_password_file
  bench_set_db_args
}

# A loopback port nothing listens on.
bench_free_port() {
  local p i
  for i in $(seq 1 200); do
    p=$((20000 + RANDOM % 30000))
    port_listening "$p" || { echo "$p"; return 0; }
  done
  return 1
}

# A Firebird server of the bench's own, as the tests run theirs: the
# system's server program from a private engine root ($1: its folder, which
# must not exist yet) with its own configuration, security database holding
# a new SYSDBA password, lock and temporary folders, on a free loopback
# port. Sets fb_pid, fb_port and fb_password_file (in the root, 0600).
fb_pid=""
fb_port=""
fb_password_file=""
bench_start_firebird() {
  local root=$1
  mkdir -p "$root/lock"
  fb_port=$(bench_free_port) || { echo "bench: no free port for the Firebird server" >&2; return 1; }
  # Written before make-engine-root, which writes a configuration only when
  # none is there.
  cat >"$root/firebird.conf" <<CONF
ServerMode = Super
RemoteServicePort = $fb_port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $root/security3.fdb
AuthServer = Srp
UserManager = Srp
TempDirectories = $root/tmp
DatabaseAccess = Full
UdfAccess = Restrict UDF
CONF
  "$here/scripts/make-engine-root" "$root"
  fb_password_file=$root/sysdba.password
  (umask 077; head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' >"$fb_password_file")
  local env=(FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" FIREBIRD_TMP="$root/tmp")
  # The password travels in isql's input file, not on a command line.
  (export "${env[@]}"; isql_file -q -user SYSDBA) >"$root/security.out" 2>&1 <<SQL || true
create database '$root/security3.fdb';
create user SYSDBA password '$(cat "$fb_password_file")' using plugin Srp;
commit;
SQL
  if [ -s "$root/security.out" ] || [ ! -f "$root/security3.fdb" ]; then
    echo "bench: the security database of the Firebird server: $(cat "$root/security.out")" >&2
    return 1
  fi
  env "${env[@]}" /usr/sbin/firebird </dev/null >"$root/server.out" 2>&1 &
  fb_pid=$!
  local i
  for i in $(seq 1 400); do
    port_listening "$fb_port" && return 0
    kill -0 "$fb_pid" 2>/dev/null || { echo "bench: the Firebird server ended: $(cat "$root/server.out")" >&2; fb_pid=""; return 1; }
    sleep 0.05
  done
  echo "bench: the Firebird server does not listen" >&2
  bench_stop_firebird
  return 1
}

# SIGTERM to a process this shell started ($1), a wait of at most $2 tenths
# of a second, then SIGKILL; fails when it had to kill.
bench_stop_pid() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || true
  for i in $(seq 1 "$2"); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  local ended=0
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
    ended=1
  fi
  wait "$pid" 2>/dev/null || true
  return $ended
}

# The engine may miss the stop request: it is killed after 10 s.
bench_stop_firebird() {
  [ -n "$fb_pid" ] || return 0
  bench_stop_pid "$fb_pid" 100 || true
  fb_pid=""
}

port_listening() { ss -Htln "sport = :$1" 2>/dev/null | grep -q .; }

# Starts the server in the background; sets server_pid and startup_seconds
# (from the start of the program to both ports listening).
bench_start_server() {
  local base=$install_dir/servidor
  local program=$bench_dir/src/server_host/ServidorZYN64
  if port_listening "$bench_tcp_port" || port_listening "$bench_http_port"; then
    echo "bench: port $bench_tcp_port or $bench_http_port is taken" >&2
    return 1
  fi
  local t0 t1
  t0=$(date +%s.%N)
  ZYN_HARNESS_HTTP_PORT=$bench_http_port "$program" --base-dir "$base" >"$bench_dir/server.out" 2>&1 &
  server_pid=$!
  local waited=0
  until port_listening "$bench_tcp_port" && port_listening "$bench_http_port"; do
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "bench: the server ended during its start (see $bench_dir/server.out and $base/logerr.xml)" >&2
      server_pid=""
      return 1
    fi
    sleep 0.01
    waited=$((waited + 1))
    if [ $waited -gt 12000 ]; then echo "bench: the server did not listen within 120 s" >&2; return 1; fi
  done
  t1=$(date +%s.%N)
  startup_seconds=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
}

# SIGTERM, then a bounded wait; SIGKILL only for our own pid.
bench_stop_server() {
  [ -n "$server_pid" ] || return 0
  bench_stop_pid "$server_pid" 300 || log "bench: the server did not stop within 30 s; it was killed"
  server_pid=""
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
fd_count() { ls "/proc/$1/fd" | wc -l; }
thread_count() { ls "/proc/$1/task" | wc -l; }

# Rows of the live-session file.
cdsactive_rows() {
  local f=$install_dir/servidor/cdsactive.xml
  [ -f "$f" ] || { echo 0; return; }
  grep -o '<ROW ' "$f" | wc -l
}

# Attachments of the database other than the one asking.
mon_attachments() {
  bench_sql_value "select count(*) - 1 from mon\$attachments;"
}

load_bin=$bench_dir/bench/zyn_bench_load
load() { "$load_bin" "$@"; }
