# Sourced by test.sh and tsan.sh (needs $root): starts the throwaway MariaDB servers the tests use,
# a "local hospital" server and a "datacenter" server on loopback, exports the TARKO_TEST_*
# variables the fixtures read, and stops every server it started (and removes the work folder)
# when the calling script ends, whatever ends it.

tarko_work=$(mktemp -d "${TMPDIR:-/tmp}/tarko-test.XXXXXX")
tarko_servers=()
tarko_stop_test_servers() {
  local rc=$?
  local d
  for d in "${tarko_servers[@]}"; do "$root/scripts/mariadb.sh" stop "$d" || true; done
  rm -rf "$tarko_work"
  return "$rc"
}
trap tarko_stop_test_servers EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# mariadb.sh stops a server whose start fails; one that started is ours to stop from here on.
tarko_start_server() {
  local out
  out=$("$root/scripts/mariadb.sh" start "$1" "$tarko_work")
  eval "$out"
  tarko_servers+=("$DIR")
}

tarko_start_test_servers() {
  tarko_start_server local
  export TARKO_TEST_LOCAL_HOST=127.0.0.1 TARKO_TEST_LOCAL_PORT=$PORT \
    TARKO_TEST_LOCAL_SOCKET=$SOCKET TARKO_TEST_LOCAL_DIR=$DIR
  tarko_start_server datacenter
  export TARKO_TEST_DC_HOST=127.0.0.1 TARKO_TEST_DC_PORT=$PORT TARKO_TEST_DC_SOCKET=$SOCKET \
    TARKO_TEST_DC_DIR=$DIR
  export TARKO_TEST_USER=tarko TARKO_TEST_PASSWORD=tarko TARKO_TEST_TMP=$tarko_work
  # Real packets of the old platform live beside the repository, never in it.
  export TARKO_VECTORS_DIR=$root/../shared/vectors
  if [ -f "$TARKO_VECTORS_DIR/README.md" ]; then
    echo "packet vectors: $(cd "$TARKO_VECTORS_DIR" && pwd)" >&2
  else
    echo "packet vectors: not found at $TARKO_VECTORS_DIR; the vector tests skip" >&2
  fi
  # Every test's servers are required: a test that finds no server fails instead of skipping.
  export TARKO_TEST_REQUIRE=1
}
