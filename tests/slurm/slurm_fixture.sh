#!/usr/bin/env bash
# The test fixture of a Slurm cluster of this machine: the single-node one, or the
# three nodes of scripts/slurm-nodes.sh.
#
#   slurm_fixture.sh start MARKER [SCRIPT]   starts the cluster through scripts/SCRIPT (default
#                                            slurm-local.sh) unless one answers already, and notes
#                                            in MARKER that this run started it
#   slurm_fixture.sh stop MARKER [SCRIPT]    stops the cluster when MARKER says this run started it
#
# start never fails: when Slurm cannot start, the tests that need it skip
# and show why (the start's output is kept in MARKER.log), or fail under
# CI=true.
set -u
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/${3:-slurm-local.sh}
[ $# -eq 2 ] || [ $# -eq 3 ] || {
  echo "usage: $0 start|stop MARKER [SCRIPT]" >&2
  exit 2
}
marker=$2
case "$1" in
  start)
    rm -f "$marker" "$marker.log"
    if "$script" status >/dev/null 2>&1; then
      echo "slurm fixture: a cluster is running already; it is left running afterwards"
      exit 0
    fi
    if "$script" start >"$marker.log" 2>&1; then
      touch "$marker"
      cat "$marker.log"
    else
      echo "slurm fixture: Slurm did not start; the tests that need it skip (under CI=true they fail)"
      cat "$marker.log"
    fi
    exit 0
    ;;
  stop)
    if [ -e "$marker" ]; then
      "$script" stop
    fi
    rm -f "$marker" "$marker.log"
    ;;
  *)
    echo "usage: $0 start|stop MARKER" >&2
    exit 2
    ;;
esac
