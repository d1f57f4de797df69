#!/bin/sh
# The emulated machine's init, on the host's root file system after the
# initramfs switched to it: gives the guest its own /proc, /dev, ptys and
# tmpfs, runs the job that tools/vm/run.sh wrote, reports its exit status and
# powers off.  The job's output goes to the second and third serial ports,
# which QEMU hands to the caller's standard output and error.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH

mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts -o mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
# The guest's own scratch space: the wineserver cannot bind its socket on 9p.
mount -t tmpfs tmpfs /run
# The guest's own X displays (tools/with_display.sh): their sockets cannot
# live on 9p, and the keymaps Xvfb compiles into /var/lib/xkb are named for
# the display number, which a server on the host may be using at that moment.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
[ -d /var/lib/xkb ] && mount -t tmpfs tmpfs /var/lib/xkb
busybox ip link set lo up

# (A copier that finished stays a zombie until waited for.)
running() {
    [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat"
}

job=""
for word in $(cat /proc/cmdline); do
    case "$word" in velmor_job=*) job=${word#velmor_job=} ;; esac
done

status=125
if [ -n "$job" ] && [ -f "$job/job.sh" ]; then
    # The job writes into pipes, as it would under a caller that captures
    # its output: a Windows program that sees a terminal writes terminal
    # control sequences.  cat copies them to the serial ports unchanged.
    stty -F /dev/ttyS1 raw -echo 2>/dev/null
    stty -F /dev/ttyS2 raw -echo 2>/dev/null
    mkfifo /run/job-out /run/job-err
    cat /run/job-out >/dev/ttyS1 &
    out_copier=$!
    cat /run/job-err >/dev/ttyS2 &
    err_copier=$!
    bash "$job/job.sh" </dev/null >/run/job-out 2>/run/job-err
    status=$?
    # A process the job left running may hold the pipes open: wait a little
    # for the copies to finish, then stop them.
    i=0
    while [ $i -lt 50 ] && { running $out_copier || running $err_copier; }; do
        sleep 0.1
        i=$((i + 1))
    done
    kill $out_copier $err_copier 2>/dev/null
else
    echo "vm: no job given to the emulated machine" >/dev/console
fi
echo "$status" >"$job/status.new" && mv "$job/status.new" "$job/status"
sync
busybox poweroff -f
