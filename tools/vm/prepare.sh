#!/bin/sh
# Prepares the small emulated machine that runs 32-bit Wine on hosts whose
# kernel cannot execute 32-bit programs: QEMU, Debian's stock kernel with only
# the modules for a virtio-9p root, and a busybox initramfs.  Done once per
# machine; later calls find the cache and return at once.
#
#   tools/vm/prepare.sh        prints the cache folder on success
#
# The cache (VELMOR_VM_CACHE, default /var/cache/velmor-vm) holds vmlinuz,
# initrd.gz and a stamp naming the kernel they came from.  The kernel package
# is only unpacked there, never installed into the host.
set -eu

cache=${VELMOR_VM_CACHE:-/var/cache/velmor-vm}
modules="virtio_pci 9pnet_virtio 9p"

die() {
    echo "vm: $*" >&2
    exit 1
}

ready() {
    [ -s "$cache/vmlinuz" ] && [ -s "$cache/initrd.gz" ] && [ -s "$cache/stamp" ] &&
        command -v qemu-system-x86_64 >/dev/null && [ -x /bin/busybox ]
}

ready && { echo "$cache"; exit 0; }

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
ready && { echo "$cache"; exit 0; }   # another run prepared it meanwhile

echo "vm: Wine's 32-bit side runs in a small emulated machine here (no 32-bit execution, or VELMOR_WINE_ROUTE=vm); preparing it once: QEMU and a kernel, under a minute" >&2
start=$(date +%s)

have_package() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=""
for package in qemu-system-x86 busybox-static kmod; do
    have_package "$package" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    [ "$(id -u)" = 0 ] || die "missing packages:$missing (install them as root)"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# The stock kernel's package, unpacked: only its image and its modules.
work=$cache/work
rm -rf "$work"
mkdir -p "$work"
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n 1
}
# The package lists may be missing or older than the mirror: refresh them
# once when the look-up or the download fails.
kernel_package=$(kernel_package)
if [ -z "$kernel_package" ] || ! (cd "$work" && apt-get download "$kernel_package" >/dev/null 2>&1); then
    apt-get update -qq
    kernel_package=$(kernel_package)
    [ -n "$kernel_package" ] || die "cannot find Debian's kernel package (linux-image-amd64)"
    (cd "$work" && apt-get download "$kernel_package" >/dev/null 2>&1) ||
        die "cannot download $kernel_package"
fi
dpkg-deb -x "$work"/"$kernel_package"_*.deb "$work/kernel"
version=${kernel_package#linux-image-}
[ -f "$work/kernel/boot/vmlinuz-$version" ] || die "no kernel image in $kernel_package"
depmod -b "$work/kernel" "$version"

# The initramfs: busybox, the modules in load order, and an init that mounts
# the host's root over 9p and hands over to tools/vm/guest-init.sh there.
root=$work/initramfs
mkdir -p "$root/bin" "$root/modules" "$root/proc" "$root/sys" "$root/dev" "$root/newroot"
cp /bin/busybox "$root/bin/busybox"
for applet in sh mount insmod switch_root mkdir cat poweroff echo sleep; do
    ln -s busybox "$root/bin/$applet"
done
load_order=""
for module in $modules; do
    for path in $(modprobe -d "$work/kernel" -S "$version" --show-depends "$module" | sed -n 's/^insmod //p'); do
        name=$(basename "$path")
        case " $load_order " in *" $name "*) continue ;; esac
        cp "$path" "$root/modules/$name"
        load_order="$load_order $name"
    done
done
cat >"$root/init" <<INIT
#!/bin/sh
mount -t proc proc /proc
mount -t devtmpfs dev /dev
for module in$load_order; do
    insmod /modules/\$module || echo "vm: cannot load \$module" >/dev/console
done
for word in \$(cat /proc/cmdline); do
    case "\$word" in velmor_init=*) guest_init=\${word#velmor_init=} ;; esac
done
if ! mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=loose hostroot /newroot; then
    echo "vm: cannot mount the host's root file system" >/dev/console
    poweroff -f
fi
umount /dev
umount /proc
exec switch_root /newroot /bin/sh "\$guest_init"
INIT
chmod +x "$root/init"
(cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) | gzip -1 >"$cache/initrd.gz.new"
cp "$work/kernel/boot/vmlinuz-$version" "$cache/vmlinuz.new"
mv "$cache/initrd.gz.new" "$cache/initrd.gz"
mv "$cache/vmlinuz.new" "$cache/vmlinuz"
echo "$kernel_package" >"$cache/stamp"
rm -rf "$work"
echo "vm: prepared in $(($(date +%s) - start)) s; cached in $cache" >&2
echo "$cache"
