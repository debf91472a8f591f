#!/usr/bin/env bash
# A Slurm cluster of three nodes on this machine, for the cluster tests: each
# node a network namespace of its own with a veth on a bridge that lives in a
# further namespace, where slurmctld runs; one munged, whose socket in the
# state directory every namespace reaches (a Unix socket of a path crosses
# network namespaces). Nothing is added to the machine's own network.
#
#   scripts/slurm-nodes.sh start           start (or find running) and print the line to export
#   scripts/slurm-nodes.sh stop            stop every daemon by its pid file, end what runs in the
#                                          namespaces, and delete the namespaces with their bridge and veths
#   scripts/slurm-nodes.sh status          exit code 0 when the three nodes serve
#   scripts/slurm-nodes.sh kill-node nX    end every process of node nX at once, as a node that dies does
#   scripts/slurm-nodes.sh run CMD...      run a command where the client commands reach the controller
#
# Names come from the environment, so that several of these clusters run at
# once without meeting: the state directory is $MIRVO_SLURM_NODES_DIR, by
# default $MIRVO_SLURM_DIR-nodes (or /tmp/mirvo-slurm-nodes); the
# controller listens on $MIRVO_SLURM_PORT + 2 (default 6817 + 2), the node
# daemons on the port after it; the namespaces are named "mirvo<port>c" and
# "mirvo<port>n1" to "...n3"; the nodes' network is $MIRVO_SLURM_NODES_NET
# (default 10.77.0), the controller .1, the nodes .11 to .13.
#
# A node that stops answering is marked down after SlurmdTimeout (5 s here,
# against Slurm's 300), and its elements are requeued; a requeued element
# starts again after cred_expire (10 s here, against Slurm's 120).
#
# Exit codes: 0 success, 1 the cluster did not come up (what did start is
# stopped again and the logs' last lines are shown), 2 a wrong command line
# or a missing program.
set -uo pipefail

base=${MIRVO_SLURM_DIR:-/tmp/mirvo-slurm}
dir=${MIRVO_SLURM_NODES_DIR:-$base-nodes}
port=$((${MIRVO_SLURM_PORT:-6817} + 2))
net=${MIRVO_SLURM_NODES_NET:-10.77.0}
tag=mirvo$port
ctl=${tag}c
nodes=(n1 n2 n3)
conf=$dir/slurm.conf
wait_seconds=${MIRVO_SLURM_WAIT:-60}

say() { echo "slurm-nodes: $*" >&2; }

usage() {
  echo "usage: $0 start|stop|status|kill-node nX|run CMD..." >&2
  exit 2
}

# The pid in a pid file when that process is alive and is the named program.
live_pid() {
  local file=$1 program=$2 pid
  [ -r "$file" ] || return 1
  pid=$(tr -dc '0-9' <"$file")
  [ -n "$pid" ] || return 1
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$program" ] || return 1
  echo "$pid"
}

in_ctl() { SLURM_CONF=$conf nsenter --net="/run/netns/$ctl" "$@"; }

# Whether every node serves: idle, or running a test's job.
all_serve() {
  local states
  [ -e "/run/netns/$ctl" ] && live_pid "$dir/slurmctld.pid" slurmctld >/dev/null || return 1
  states=$(in_ctl timeout 5 sinfo -h -N -o '%N %t' 2>/dev/null | sort -u)
  [ "$(grep -cE '^n[123] (idle|mix|alloc)$' <<<"$states")" = 3 ]
}

stop_daemon() {
  local file=$1 program=$2 pid i
  if pid=$(live_pid "$file" "$program"); then
    kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < 100; i++)); do
      [ -d "/proc/$pid" ] || break
      sleep 0.1
    done
    [ -d "/proc/$pid" ] && kill -KILL "$pid" 2>/dev/null
  fi
  rm -f "$file"
}

# Every process left in a namespace (step daemons, the elements' programs).
end_namespace() {
  local ns=$1 pids
  [ -e "/run/netns/$ns" ] || return 0
  pids=$(ip netns pids "$ns" 2>/dev/null)
  # shellcheck disable=SC2086
  [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
  return 0
}

stop_all() {
  local node ns
  if live_pid "$dir/slurmctld.pid" slurmctld >/dev/null && [ -e "/run/netns/$ctl" ]; then
    local jobs
    jobs=$(in_ctl timeout 5 squeue -h -o %A 2>/dev/null | sort -u)
    # shellcheck disable=SC2086
    [ -n "$jobs" ] && in_ctl timeout 5 scancel $jobs 2>/dev/null
  fi
  for node in "${nodes[@]}"; do stop_daemon "$dir/slurmd-$node.pid" slurmd; done
  stop_daemon "$dir/slurmctld.pid" slurmctld
  stop_daemon "$dir/munged.pid" munged
  for ns in "$ctl" "${nodes[@]/#/$tag}"; do
    end_namespace "$ns"
    # The veths and the bridge go with their namespaces.
    [ -e "/run/netns/$ns" ] && ip netns del "$ns"
  done
  return 0
}

show_logs() {
  local log
  for log in "$dir"/munged.log "$dir"/slurmctld.log "$dir"/slurmd-*.log; do
    if [ -s "$log" ]; then
      say "last lines of $log:"
      tail -n 6 "$log" >&2
    fi
  done
}

make_network() {
  local i=1 node
  ip netns add "$ctl" || return 1
  ip -n "$ctl" link set lo up &&
    ip -n "$ctl" link add br0 type bridge &&
    ip -n "$ctl" addr add "$net.1/24" dev br0 &&
    ip -n "$ctl" link set br0 up || return 1
  for node in "${nodes[@]}"; do
    ip netns add "$tag$node" &&
      ip -n "$tag$node" link set lo up &&
      ip -n "$ctl" link add "v$node" type veth peer name eth0 netns "$tag$node" &&
      ip -n "$ctl" link set "v$node" master br0 up &&
      ip -n "$tag$node" addr add "$net.1$i/24" dev eth0 &&
      ip -n "$tag$node" link set eth0 up || return 1
    i=$((i + 1))
  done
}

write_conf() {
  local host i=1 node
  host=$(hostname -s)
  {
    cat <<EOF
# Generated by scripts/slurm-nodes.sh: three nodes in network namespaces of $host.
ClusterName=mirvo-nodes
SlurmctldHost=$host($net.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
# A requeued element waits cred_expire seconds before it may start again
# (120 unless set), so that no credential of its first start is still good.
AuthInfo=socket=$dir/munge.socket,cred_expire=10
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
# A node that stops answering is down within seconds, not minutes.
SlurmdTimeout=5
JobRequeue=1
MinJobAge=600
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool-%n
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd-%n.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd-%n.log
SlurmctldDebug=info
SlurmdDebug=info
EOF
    for node in "${nodes[@]}"; do
      echo "NodeName=$node NodeAddr=$net.1$i CPUs=4 State=UNKNOWN"
      i=$((i + 1))
    done
    echo "PartitionName=three Nodes=n[1-3] Default=YES MaxTime=INFINITE State=UP"
  } >"$conf.tmp"
  mv -f "$conf.tmp" "$conf"
}

start_all() {
  local program node i started
  for program in munged slurmctld slurmd sinfo nsenter ip; do
    command -v "$program" >/dev/null 2>&1 || {
      say "$program not found: install Debian's slurm-wlm, munge, iproute2 and util-linux"
      exit 2
    }
  done
  if [ "$(id -u)" != 0 ]; then
    say "the daemons and the namespaces need root"
    exit 1
  fi
  if live_pid "$dir/munged.pid" munged >/dev/null && all_serve; then
    say "already running"
    echo "export SLURM_CONF=$conf"
    return 0
  fi
  stop_all
  started=$(date +%s.%N)
  rm -rf "$dir/state"
  mkdir -p "$dir/state" || exit 1
  for node in "${nodes[@]}"; do mkdir -p "$dir/spool-$node"; done
  chmod 755 "$dir"
  if [ ! -s "$dir/munge.key" ]; then
    if [ -r /etc/munge/munge.key ]; then
      install -m 400 /etc/munge/munge.key "$dir/munge.key"
    else
      dd if=/dev/urandom of="$dir/munge.key" bs=1 count=1024 2>/dev/null
      chmod 400 "$dir/munge.key"
    fi
  fi
  write_conf
  if ! make_network; then
    say "the namespaces and their network could not be made"
    stop_all
    return 1
  fi
  if ! munged --force --socket="$dir/munge.socket" --key-file="$dir/munge.key" --pid-file="$dir/munged.pid" \
    --log-file="$dir/munged.log" --seed-file="$dir/munged.seed"; then
    say "munged did not start"
    show_logs
    stop_all
    return 1
  fi
  if ! in_ctl slurmctld -c -f "$conf"; then
    say "slurmctld did not start"
    show_logs
    stop_all
    return 1
  fi
  # nsenter, not "ip netns exec", which mounts a /sys of its own and so
  # hides the cgroup file system slurmd checks.
  for node in "${nodes[@]}"; do
    if ! SLURM_CONF=$conf nsenter --net="/run/netns/$tag$node" slurmd -N "$node" -f "$conf"; then
      say "slurmd of $node did not start"
      show_logs
      stop_all
      return 1
    fi
  done
  for ((i = 0; i < wait_seconds * 5; i++)); do
    if all_serve; then
      say "three nodes up in $(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s; state in $dir"
      echo "export SLURM_CONF=$conf"
      return 0
    fi
    sleep 0.2
  done
  say "the nodes did not all serve within $wait_seconds s"
  in_ctl timeout 5 sinfo -N >&2 2>/dev/null
  show_logs
  stop_all
  return 1
}

case "${1:-}" in
  start)
    [ $# -eq 1 ] || usage
    start_all
    ;;
  stop)
    [ $# -eq 1 ] || usage
    stop_all
    say "stopped"
    ;;
  status)
    [ $# -eq 1 ] || usage
    if all_serve; then
      in_ctl sinfo -N >&2
      echo "export SLURM_CONF=$conf"
    else
      say "not running (state directory $dir)"
      exit 1
    fi
    ;;
  kill-node)
    [ $# -eq 2 ] || usage
    case "$2" in n1 | n2 | n3) ;; *) usage ;; esac
    end_namespace "$tag$2"
    rm -f "$dir/slurmd-$2.pid"
    ;;
  run)
    shift
    [ $# -ge 1 ] || usage
    exec env SLURM_CONF="$conf" nsenter --net="/run/netns/$ctl" "$@"
    ;;
  *) usage ;;
esac
