#!/bin/bash
# Runs one command inside the small emulated machine (QEMU, no KVM needed)
# that shares the host's root file system, for hosts whose kernel cannot
# execute 32-bit programs.  The command sees the same files, the same
# working directory and the same environment; its standard output and error,
# and its exit status, reach the caller as if it had run here.
#
#   tools/vm/run.sh COMMAND [ARG]...
#
# VELMOR_VM_TIMEOUT (seconds, default 4500) bounds the whole run: a guest that
# hangs is stopped and the caller gets status 124 and a message.  Inside the
# guest VELMOR_IN_VM=1 is set and TMPDIR is a tmpfs of the guest's own.
set -u

[ $# -ge 1 ] || {
    echo "usage: $0 COMMAND [ARG]..." >&2
    exit 2
}
here=$(cd "$(dirname "$0")" && pwd)
limit=${VELMOR_VM_TIMEOUT:-4500}
cache=$("$here/prepare.sh") || exit 1

# The job folder must be visible at the same path in the guest: not under
# /tmp or /run, which the guest may cover.
mkdir -p "$cache/jobs"
job=$(mktemp -d "$cache/jobs/job.XXXXXX") || exit 1
vm_pid=""
finish() {
    [ -n "$vm_pid" ] && kill -TERM "$vm_pid" 2>/dev/null
    rm -rf "$job"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

{
    echo "# written by tools/vm/run.sh"
    export -p | grep -Ev '^declare -x (PWD|OLDPWD|SHLVL|_|TMPDIR|VELMOR_IN_VM)(=|$)'
    echo "mkdir -p /run/velmor-tmp && export TMPDIR=/run/velmor-tmp VELMOR_IN_VM=1"
    printf 'cd %q || exit 125\n' "$PWD"
    printf 'exec'
    printf ' %q' "$@"
    printf '\n'
} >"$job/job.sh"

# The job's output goes to our own standard output and error through
# duplicates of their descriptors (not reopened by name, which would write
# past the offset of whoever else shares a log file).
# Without pku/smap/smep/umip: with them, TCG's "max" CPU oopses the guest
# kernel when a 32-bit process returns from an interrupt.
timeout -k 10 "$limit" qemu-system-x86_64 \
    -nodefaults -no-user-config -display none -monitor none -no-reboot \
    -machine pc -accel tcg,thread=multi -cpu max,-pku,-smap,-smep,-umip \
    -smp "$(nproc)" -m 4096 \
    -kernel "$cache/vmlinuz" -initrd "$cache/initrd.gz" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 velmor_init=$here/guest-init.sh velmor_job=$job" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=passthrough,multidevs=remap \
    -chardev file,id=console,path="$job/console.log" -device isa-serial,chardev=console \
    -add-fd fd=3,set=1 -chardev file,id=out,path=/dev/fdset/1,append=on -device isa-serial,chardev=out \
    -add-fd fd=4,set=2 -chardev file,id=err,path=/dev/fdset/2,append=on -device isa-serial,chardev=err \
    </dev/null 3>&1 4>&2 &
vm_pid=$!
wait "$vm_pid"
vm_status=$?
vm_pid=""

if [ -s "$job/status" ]; then
    exit "$(cat "$job/status")"
fi
if [ $vm_status = 124 ]; then
    echo "vm: the emulated machine did not finish within $limit s (VELMOR_VM_TIMEOUT); stopped it" >&2
else
    echo "vm: the emulated machine stopped without a result (qemu status $vm_status)" >&2
fi
if [ -s "$job/console.log" ]; then
    echo "vm: its console said:" >&2
    tail -n 30 "$job/console.log" >&2
fi
[ $vm_status = 124 ] && exit 124
exit 125
