#!/bin/sh
# rpmbuild.sh binary TREE ARCH OUT PACKAGER: OUT/framelabels-VERSION-1.ARCH.rpm, the RPM of the
# static tree TREE as it is built, from cmake/framelabels.spec.
# rpmbuild.sh source TARBALL OUT PACKAGER: OUT/framelabels-VERSION-1.src.rpm, the spec and the
# source tarball, from which rpmbuild --rebuild builds that RPM anew.
# Both the same for the same sources: dated SOURCE_DATE_EPOCH, built on the host "reproducible",
# xz payloads, every mode the spec's (rpm takes the others from the files, and so from the
# builder's umask); rpmbuild works in a scratch top folder, so nothing of the user's is read or
# left.
set -eu
mode=$1
spec=$(cd "$(dirname "$0")" && pwd)/framelabels.spec
top=$(mktemp -d "${TMPDIR:-/tmp}/framelabels-rpm-XXXXXX")
trap 'rm -rf "$top"' EXIT
build_rpm() {  # build_rpm OUT PACKAGER RPMBUILD-ARGUMENT...
  out=$1 packager=$2
  shift 2
  rpmbuild --define "_topdir $top" --define "_rpmdir $out" --define "_srcrpmdir $out" \
    --define "_build_name_fmt %%{NAME}-%%{VERSION}-%%{RELEASE}.%%{ARCH}.rpm" \
    --define "packager $packager" --define "_buildhost reproducible" \
    --define "use_source_date_epoch_as_buildtime 1" --define "clamp_mtime_to_source_date_epoch 1" \
    --define "_srcdefattr (-,root,root)" --define "_binary_payload w9.xzdio" \
    --define "_source_payload w9.xzdio" "$@"
}
case $mode in
  binary)
    tree=$(cd "$2" && pwd)
    build_rpm "$4" "$5" --quiet -bb --target "$3" --define "framelabels_tree $tree" "$spec"
    ;;
  source)
    sources=$top/SOURCES
    mkdir -p "$sources"
    cp "$spec" "$2" "$sources/"
    chmod 0644 "$sources"/*
    [ -z "${SOURCE_DATE_EPOCH:-}" ] || touch -d "@$SOURCE_DATE_EPOCH" "$sources"/*
    # The source RPM keeps its spec as expanded, with the folders rpmbuild's %prep names: relative
    # to the top folder here, so that they are the same wherever this runs.
    out=$(mkdir -p "$3" && cd "$3" && pwd)
    (cd "$top" && build_rpm "$out" "$4" --quiet -bs --define "_topdir ." --define "_sourcedir SOURCES" \
      --define "_builddir BUILD" SOURCES/framelabels.spec)
    ;;
  *)
    echo "rpmbuild.sh: binary TREE ARCH OUT PACKAGER, or source TARBALL OUT PACKAGER" >&2
    exit 2
    ;;
esac
